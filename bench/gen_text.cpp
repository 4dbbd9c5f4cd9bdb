/*
 * Draws words and names from fixed tables with a small generator whose only state is one 64-bit
 * number. Every drawing method goes through Below and so through Next, which moves that state on.
 * The same calls in the same order therefore give the same text, while an added, dropped or
 * reordered draw changes all that follows from that source. Changing a table's size or order
 * changes the generated inputs too.
 */
#include "bench/gen_text.h"

#include <array>

namespace gate::bench {

namespace {

constexpr std::array<std::string_view, 64> kWords = {
    "the",     "board",   "message", "node",    "echo",    "mail",    "modem",   "night",
    "caller",  "sysop",   "door",    "file",    "upload",  "network", "packet",  "bundle",
    "weekend", "friends", "dinner",  "music",   "movies",  "hiking",  "coffee",  "reading",
    "and",     "with",    "for",     "about",   "after",   "before",  "maybe",   "really",
    "thanks",  "again",   "looking", "someone", "honest",  "kind",    "funny",   "quiet",
    "city",    "country", "summer",  "winter",  "garden",  "travel",  "cooking", "dancing",
    "is",      "was",     "will",    "would",   "could",   "should",  "have",    "been",
    "new",     "old",     "good",    "great",   "little",  "long",    "first",   "last",
};
constexpr std::array<std::string_view, 16> kFirstNames = {
    "JOHN", "MARY", "PETER", "ANNA", "DAVID", "LINDA", "PAUL", "SUSAN",
    "MARK", "KAREN", "GEORGE", "NANCY", "FRANK", "HELEN", "ERIC", "JOAN",
};
constexpr std::array<std::string_view, 16> kLastNames = {
    "SMITH", "JONES", "MILLER", "DAVIS", "WILSON", "MOORE", "TAYLOR", "THOMAS",
    "WHITE", "MARTIN", "CLARK", "LEWIS", "WALKER", "HALL", "ALLEN", "YOUNG",
};
constexpr std::array<std::string_view, 8> kCities = {
    "SPRINGFIELD", "RIVERSIDE", "FAIRVIEW", "MADISON", "GEORGETOWN", "SALEM", "CLINTON", "ARLINGTON",
};
constexpr std::array<std::string_view, 6> kAreaTags = {
    "FIDO.CHAT", "LOCAL.SYSOP", "MODEM.TALK", "SINGLES", "COOKING", "HAM.RADIO",
};

}  // namespace

// The product is formed before the exclusive or. The item goes in plus 1, so even seed 0 with item
// 0 starts from state 1.
TextSource::TextSource(uint64_t seed, uint64_t item) : state_(seed * 0x9E3779B97F4A7C15ULL ^ (item + 1)) {
  Next();
}

uint64_t TextSource::Next() {
  // The step is odd, so the state runs through all 2^64 values before it repeats.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A bound of 0 gives 0 without drawing, which also avoids a division by zero.
uint64_t TextSource::Below(uint64_t bound) { return bound == 0 ? 0 : Next() % bound; }

std::string_view TextSource::Word() { return kWords[Below(kWords.size())]; }
std::string_view TextSource::FirstName() { return kFirstNames[Below(kFirstNames.size())]; }
std::string_view TextSource::LastName() { return kLastNames[Below(kLastNames.size())]; }
std::string_view TextSource::City() { return kCities[Below(kCities.size())]; }
std::string_view TextSource::AreaTag() { return kAreaTags[Below(kAreaTags.size())]; }

std::string TextSource::Paragraphs(size_t bytes, size_t width, std::string_view separator) {
  std::string text;
  text.reserve(bytes + width + 2 * separator.size());
  std::string line;
  // Only finished lines count towards bytes, so the result overshoots a little. The word that
  // completes the last counted line starts a new one, which is why the text ends with a line of
  // one word.
  while (text.size() < bytes) {
    std::string_view word = Word();
    // At width 70 a line of 66 characters still takes "the" (66 + 1 + 3 = 70), but "node" would
    // make 71 and starts the next line.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      text += line;
      text += separator;
      line.clear();
      // About one line end in eight gets a second separator, which makes the blank line.
      if (Below(8) == 0) text += separator;
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) {
    text += line;
    text += separator;
  }
  return text;
}

std::string TextSource::Phrase(size_t width) {
  std::string phrase;
  for (;;) {
    std::string_view word = Word();
    // The first word that does not fit ends the phrase and is lost, though it was drawn. At width
    // 15, "the message" (11) followed by "node" would need 16, so "the message" is returned.
    if (phrase.size() + (phrase.empty() ? 0 : 1) + word.size() > width) return phrase;
    if (!phrase.empty()) phrase += ' ';
    phrase += word;
  }
}

}  // namespace gate::bench

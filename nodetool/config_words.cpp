/*
 * Splits configuration lines into words and compares the addresses and paths found in them.
 * SameAddress relies on PlainAddress to strip the decorations before parsing.
 */
#include "nodetool/config_words.h"

namespace gate::node {

std::vector<std::string> SplitWords(std::string_view line, char commentMark) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == commentMark) break;
    std::string word;
    if (c == '"') {
      // A quote counts at a word's start and its closing quote ends the word, so "a b"c gives two
      // words. Without a closing quote the word runs to the line's end.
      const size_t end = line.find('"', i + 1);
      const size_t stop = end == std::string_view::npos ? line.size() : end;
      word = line.substr(i + 1, stop - i - 1);
      i = stop == line.size() ? stop : stop + 1;
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') ++i;
      word = line.substr(start, i - start);
    }
    words.push_back(std::move(word));
  }
  return words;
}

std::optional<FidoAddress> PlainAddress(std::string_view word) {
  // The mark must go before the search for the domain: in "@1:2/3@net" the search would otherwise
  // stop at the first '@' and leave nothing.
  if (!word.empty() && (word[0] == '!' || word[0] == '@' || word[0] == '%')) word.remove_prefix(1);
  const size_t at = word.find('@');
  if (at != std::string_view::npos) word = word.substr(0, at);
  return ParseAddress(word);
}

bool SameAddress(std::string_view word, std::string_view address) {
  const auto a = PlainAddress(word);
  const auto b = ParseAddress(address);
  // Text that does not parse equals nothing, not even itself.
  return a && b && ToText(*a) == ToText(*b);
}

// Compares text without touching the disk; the size test keeps "/" from becoming empty.
bool SamePath(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.back() == '/') a.remove_suffix(1);
  while (b.size() > 1 && b.back() == '/') b.remove_suffix(1);
  return a == b;
}

}  // namespace gate::node

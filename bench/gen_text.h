// Repeatable made-up text for the benchmark inputs: names, words and
// wrapped paragraphs from a small seeded generator, so two runs with the
// same seed make the same bytes and item i is the same in every file that
// carries it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gate::bench {

class TextSource {
 public:
  // One source per (seed, item): item i gets the same text wherever it is made.
  TextSource(uint64_t seed, uint64_t item);

  uint64_t Next();                      // splitmix64
  uint64_t Below(uint64_t bound);       // 0 .. bound-1
  std::string_view Word();
  std::string_view FirstName();
  std::string_view LastName();
  std::string_view City();
  std::string_view AreaTag();           // an ordinary echo area
  // Roughly bytes of text in lines of at most width characters, each line
  // followed by separator; a blank line now and then between paragraphs.
  std::string Paragraphs(size_t bytes, size_t width, std::string_view separator);
  // words joined by blanks, cut to at most width characters.
  std::string Phrase(size_t width);

 private:
  uint64_t state_;
};

}  // namespace gate::bench

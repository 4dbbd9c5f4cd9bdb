// Text cut into lines and built from repeats, as the tests compare them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gate::testing {

// The lines of text, each without its end; a last line without an end
// counts, an end at the very end adds no empty line.
inline std::vector<std::string> SplitLines(const std::string& text, std::string_view end = "\n") {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    lines.push_back(text.substr(start, stop - start));
    start = stop + end.size();
  }
  return lines;
}

inline std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace gate::testing

// A number and the noun it counts, agreeing: "1 message", "2 messages",
// "0 messages", for the lines a run says.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gate {

// plural defaults to noun + "s".
inline std::string Counted(uint64_t count, std::string_view noun, std::string_view plural = {}) {
  std::string text = std::to_string(count);
  text += ' ';
  if (count == 1) {
    text += noun;
  } else if (plural.empty()) {
    text += noun;
    text += 's';
  } else {
    text += plural;
  }
  return text;
}

}  // namespace gate

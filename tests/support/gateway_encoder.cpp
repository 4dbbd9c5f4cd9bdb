/*
 * Cuts an item into 45-byte chunks, turns each three bytes into four printable characters, and
 * joins the lines into the text of a message.
 */
#include "tests/support/gateway_encoder.h"

#include <cstdint>
#include <utility>

namespace gate::testing {

std::vector<std::string> GatewayEncode(std::string_view item) {
  std::vector<std::string> lines{"begin 644 12345678.$$$"};
  // Only the low six bits count, so a whole byte may be passed: 0 gives a blank, 63 gives '_'.
  auto enc = [](int v) { return static_cast<char>(32 + (v & 63)); };
  for (size_t at = 0; at < item.size(); at += 45) {
    std::string chunk(item.substr(at, 45));
    while (chunk.size() % 3) chunk += '\0';
    // Taken after the padding: a last chunk of 1 byte counts as 3, written '#'.
    std::string line(1, enc(static_cast<int>(chunk.size())));
    for (size_t i = 0; i < chunk.size(); i += 3) {
      auto b1 = static_cast<uint8_t>(chunk[i]), b2 = static_cast<uint8_t>(chunk[i + 1]),
           b3 = static_cast<uint8_t>(chunk[i + 2]);
      // "Cat" splits into 16, 54, 5 and 52, written "0V%T".
      line += enc(b1 >> 2);
      line += enc((b1 & 3) << 4 | b2 >> 4);
      line += enc((b2 & 15) << 2 | b3 >> 6);
      line += enc(b3);
    }
    lines.push_back(line);
  }
  // 0 % 45 is 0 too, so an empty item also gets the blank line.
  if (item.size() % 45 == 0) lines.push_back(" ");
  lines.push_back("`");
  lines.push_back("end");
  return lines;
}

std::string GatewayBody(const std::vector<std::string>& encoded, std::string_view separator) {
  std::string text;
  for (const auto& line : encoded) text += "+" + line + std::string(separator);
  text += std::string(separator) + "--- Via test" + std::string(separator);
  return text;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

Message GatewayMessage(std::string subject, std::string_view itemText) {
  return Message().Subject(std::move(subject)).Text(GatewayBody(GatewayEncode(itemText)));
}

}  // namespace gate::testing

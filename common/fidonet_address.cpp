/*
 * Parsing eats the text from the left, one separator at a time, into 16-bit fields; writing joins
 * them again and leaves out a point of 0.
 */
#include "common/fidonet_address.h"

#include <charconv>

namespace gate {
namespace {

// Takes the number before stop (or up to the end when stop is 0).
bool TakeNumber(std::string_view& text, char stop, uint16_t& value) {
  const size_t end = stop ? text.find(stop) : text.size();
  if (end == std::string_view::npos || end == 0) return false;
  const std::string_view digits = text.substr(0, end);
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first character that is no digit, so the pointer check turns away
  // "10x"; a number above 65535 sets ec.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  text.remove_prefix(stop ? end + 1 : end);
  return true;
}

}  // namespace

std::optional<FidoAddress> ParseAddress(std::string_view text) {
  FidoAddress a;
  // A "." decides where the node ends: in "2:250/10.3" it stops there, otherwise it must run to
  // the end.
  const bool isPoint = text.find('.') != std::string_view::npos;
  if (!TakeNumber(text, ':', a.zone) || !TakeNumber(text, '/', a.net) ||
      !TakeNumber(text, isPoint ? '.' : '\0', a.node) ||
      (isPoint && !TakeNumber(text, '\0', a.point))) {
    return std::nullopt;
  }
  return a;
}

std::string ToText(const FidoAddress& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" +
                     std::to_string(a.node);
  if (a.point != 0) {
    text += '.';
    text += std::to_string(a.point);
  }
  return text;
}

}  // namespace gate

/*
 * Recognises gateway messages by both names, case and all, once trailing blanks are cut, and
 * builds their tear line.
 */
#include "common/gateway.h"

namespace gate {

std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  // The view points into the caller's text, which must outlive it.
  return text.substr(0, end);
}

bool IsGatewayAddress(std::string_view to, std::string_view from) {
  return TrimTrailingBlanks(to) == kGatewayName && TrimTrailingBlanks(from) == kGatewayName;
}

std::string TearLine(std::string_view sysopFirstName, std::string_view sysopLastName) {
  std::string line = "--- Via Orrindale's TXGATE v1.0 for ";
  line += sysopFirstName;
  line += ' ';
  line += sysopLastName;
  return line;
}

}  // namespace gate

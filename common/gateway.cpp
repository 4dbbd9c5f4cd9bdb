#include "gateway.h"

namespace gate {

std::string_view SubjectOf(GatewayKind kind) {
  switch (kind) {
    case GatewayKind::kProfile: return kProfileSubject;
    case GatewayKind::kClassified: return kClassifiedSubject;
    case GatewayKind::kNetMessage: return kMessageSubject;
  }
  return {};
}

std::optional<GatewayKind> KindOfSubject(std::string_view subject) {
  subject = TrimTrailingBlanks(subject);
  for (auto kind : {GatewayKind::kProfile, GatewayKind::kClassified, GatewayKind::kNetMessage}) {
    if (subject == SubjectOf(kind)) return kind;
  }
  return std::nullopt;
}

std::string_view TrimTrailingBlanks(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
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

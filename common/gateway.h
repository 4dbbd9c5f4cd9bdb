// The convention that links the two programs: a gateway message goes from
// and to DUETLINK, its subject names the kind of item it carries
// (item_kind.h), and the item travels uuencoded in the body lines that
// begin with "+".
#pragma once

#include <string>
#include <string_view>

namespace gate {

constexpr std::string_view kGatewayName = "DUETLINK";
constexpr char kItemLineMark = '+';

// The text with trailing blanks (0x20) removed.
std::string_view TrimTrailingBlanks(std::string_view text);

// True when both names are exactly DUETLINK after trailing blanks go.
bool IsGatewayAddress(std::string_view to, std::string_view from);

// The last line of every gateway message body, naming the sysop.
std::string TearLine(std::string_view sysopFirstName, std::string_view sysopLastName);

}  // namespace gate

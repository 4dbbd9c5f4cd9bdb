// Items in the form the gateway's sender puts them in a message, encoded
// here for the tests alone: nothing of the programs' encoder or decoder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/packet_builder.h"

namespace gate::testing {

// The encoded lines of item as the gateway's sender writes them: a begin
// line, every group completed with NUL bytes and counted by the length
// character, a blank for the value 0, a line of one blank after an item of
// a multiple of 45 bytes, then "`" and "end".
std::vector<std::string> GatewayEncode(std::string_view item);

// A gateway message body: the "+" lines, an empty line and a tear line,
// every line ended by separator.
std::string GatewayBody(const std::vector<std::string>& encoded, std::string_view separator = "\r\n");

// The lines, each ended by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines);

// A message from and to the gateway whose body carries itemText.
Message GatewayMessage(std::string subject, std::string_view itemText);

}  // namespace gate::testing

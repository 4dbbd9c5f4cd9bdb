// From a stored Hudson message to the packed message of an echo area, the
// way echomail travels: the "AREA:" line, the ^AMSGID and ^APID kludges,
// the text as posted with CR line ends, a tear line when the text has none
// of its own, the origin line, SEEN-BY and ^APATH.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fido_address.h"
#include "fido_packet.h"
#include "hudson_base.h"

namespace scan {

struct EchoContext {
  std::string_view area;
  FidoAddress self, uplink;
  std::string_view origin;  // the text of the origin line before the address
};

// An origin line holds at most this many characters, by echomail custom.
constexpr size_t kOriginLineLimit = 79;

// " * Origin: TEXT (2:250/10)", the text cut (and the blanks it then ends
// with) so the line keeps to kOriginLineLimit with the address whole.
std::string OriginLine(std::string_view origin, const FidoAddress& self);

// What a ^AMSGID kludge holds: the address and the serial, "2:250/10 0000abcd".
std::string MsgidOf(const FidoAddress& self, uint32_t serial);

// The lines every message of a scan shares, made once.
struct EchoLines {
  explicit EchoLines(const EchoContext& echo);
  std::string head;  // the AREA line and the MSGID kludge up to its serial
  std::string pid;   // the line end after the serial, the PID kludge
  std::string tear;  // the scanner's tear line, for a text without one
  std::string tail;  // the origin line, SEEN-BY and PATH
};

// The text of one echomail message whose MSGID carries serial.
std::string EchomailText(const EchoLines& lines, std::string_view hudsonText, uint32_t serial);

// The header's "mm-dd-yy" and "hh:mm" (seconds 0); fallback when either does
// not read as a date or a time. Two-digit years below 80 are 20xx.
DateTime WrittenAt(const HudsonHeader& header, const DateTime& fallback);

PacketMessage ToPacketMessage(const EchoLines& lines, const HudsonHeader& header,
                              std::string_view hudsonText, uint32_t serial,
                              const DateTime& fallback);

}  // namespace scan

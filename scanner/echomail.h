// From a stored Hudson message to the packed message of an echo area, the
// way echomail travels: the "AREA:" line, the ^AMSGID and ^APID kludges,
// the text as posted with CR line ends, a tear line when the text has none
// of its own, the origin line, SEEN-BY and ^APATH.
//
// The text's own lines stay text. The kludges at its head (the ^A lines
// it starts with, as a BBS stores a message's MSGID and REPLY) are its
// own: a text that carries its own ^AMSGID there keeps it and gets none
// of the scanner's, one with its own ^APID none of the scanner's. Any
// other line that a tosser or a reader would take for one of the lines the
// scanner writes is made harmless, as FidoNet scanners do: a ^A that
// starts a line (a ^APATH, or a kludge below the head) becomes "@", and
// "SEEN-BY:", "AREA:", " * Origin:" and a tear line ("---", alone or
// before a blank) get a "+" for their mark: "SEEN+BY:", "AREA+",
// " + Origin:", "-+-". A tear line that is the text's last line holding
// anything is its own and stays. Lines end with CR, whether the text ends
// them with CR LF, CR or LF; NUL bytes, which would end the packed text,
// are left out and counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "scanner/fido_address.h"
#include "scanner/fido_packet.h"
#include "scanner/hudson_base.h"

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
  std::string area;   // the AREA line
  std::string msgid;  // the MSGID kludge up to its serial
  std::string pid;    // the PID kludge
  std::string tear;   // the scanner's tear line, for a text without one
  std::string tail;   // the origin line, SEEN-BY and PATH
};

// What the ^AMSGID kludge among the kludges at the head of the text holds
// ("2:250/10 0000abcd"): empty when the text carries none of its own.
std::string OwnMsgid(std::string_view hudsonText);

// The text of one echomail message: with the scanner's MSGID of serial,
// or, without a serial, under the MSGID the text carries at its head.
// nulBytes: how many NUL bytes were left out.
std::string EchomailText(const EchoLines& lines, std::string_view hudsonText,
                         std::optional<uint32_t> serial, size_t& nulBytes);

// The header's "mm-dd-yy" and "hh:mm" (seconds 0); fallback when either does
// not read as a date or a time. Two-digit years below 80 are 20xx.
DateTime WrittenAt(const HudsonHeader& header, const DateTime& fallback);

PacketMessage ToPacketMessage(const EchoLines& lines, const HudsonHeader& header,
                              std::string_view hudsonText, std::optional<uint32_t> serial,
                              const DateTime& fallback, size_t& nulBytes);

}  // namespace scan

// From a stored Hudson message to the packed message of an echo area: the
// text gets the "AREA:" line in front and CR line ends, the header's date
// and time become the packet's date field.
#pragma once

#include <string>
#include <string_view>

#include "fido_packet.h"
#include "hudson_base.h"

namespace scan {

// "AREA:" + area + CR, then text with each CR LF turned into CR.
std::string EchomailText(std::string_view area, std::string_view hudsonText);

// The header's "mm-dd-yy" and "hh:mm" (seconds 0); fallback when either does
// not read as a date or a time. Two-digit years below 80 are 20xx.
DateTime WrittenAt(const HudsonHeader& header, const DateTime& fallback);

PacketMessage ToPacketMessage(const HudsonHeader& header, std::string_view hudsonText,
                              std::string_view area, const DateTime& fallback);

}  // namespace scan

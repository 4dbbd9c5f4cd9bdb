// Packets from the uplink only, when the node names it: a tosser's NODE
// line checks a packet's header the same way, its origin address and its
// password. The door's settings file has no room for the uplink (its ten
// lines serve the door and txgate too), so the command line names it; the
// password comes from a file, since a command line is seen by every user
// of the system (ps).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/fidonet_address.h"

namespace gate::rx {

struct Uplink {
  FidoAddress address;
  std::optional<std::string> password;  // checked when given, without regard to case
};

// Takes "--uplink ADDRESS" and "--uplink-password FILE" (or "--uplink=...",
// "--uplink-password=...") out of args and reads the password, the first
// line of FILE. Nothing without --uplink; why is set when the options are
// refused.
std::optional<Uplink> TakeUplinkOptions(std::vector<std::string>& args, std::string& why);

// "packets from 2:250/1 only, with its password", for the run's first log
// line.
std::string Describe(const Uplink& uplink);

// Empty when the packet header (its first bytes, a whole header or what
// the packet holds of one) is the uplink's: its origin, and its password
// when one is checked. Otherwise why the packet is not taken ("it is from
// 2:250/99, not from the uplink 2:250/1").
std::string WhyNotFromUplink(const Uplink& uplink, std::span<const uint8_t> header);

}  // namespace gate::rx

/*
 * Takes the uplink options off the command line and tests packet headers against them.
 * TakeUplinkOptions checks the address and the password up front, so that WhyNotFromUplink only
 * has to compare. Both report through text: an empty why with no Uplink means that none was asked
 * for, and an empty answer from WhyNotFromUplink means that the packet is taken.
 */
#include "inbound/packets/uplink_check.h"

#include <fcntl.h>

#include <array>
#include <cstring>

#include "common/dos_names.h"
#include "common/fd_io.h"
#include "common/le.h"
#include "common/packet_format.h"
#include "common/program_options.h"
#include "common/regular_file.h"

namespace gate::rx {

namespace {

// The first line of the file, without its line end.
std::optional<std::string> ReadPassword(const std::string& path, std::string& why) {
  OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (!opened.ok()) {
    why = "--uplink-password " + path + " cannot be read: " + opened.Why();
    return std::nullopt;
  }
  std::array<char, 256> text;
  size_t got = 0;
  if (int err = ReadFull(opened.fd.get(), text.data(), text.size(), got)) {
    why = "--uplink-password " + path + " cannot be read: " + std::string(std::strerror(err));
    return std::nullopt;
  }
  std::string password(text.data(), got);
  // Cuts at CR or LF, whichever comes first; a file without a line end is taken whole, up to the
  // 256 bytes read.
  password = password.substr(0, password.find_first_of("\r\n"));
  if (password.empty()) {
    why = "--uplink-password " + path + " holds no password on its first line";
    return std::nullopt;
  }
  // The header field could not hold a longer password, so no packet would ever match it.
  if (password.size() > packet::kPasswordLength) {
    why = "the password in " + path + " is longer than " + std::to_string(packet::kPasswordLength) +
          " characters, the most a packet holds";
    return std::nullopt;
  }
  return password;
}

// The origin address the header gives, the type 2+ fields read when its
// capability word says it has them.
FidoAddress OriginOf(std::span<const uint8_t, packet::kHeaderLength> h) {
  FidoAddress origin{GetU16(&h[packet::kHdrOrigZone]), GetU16(&h[packet::kHdrOrigNet]),
                     GetU16(&h[packet::kHdrOrigNode]), 0};
  // Both capability words must have their expected values before the type 2+ fields are read; in a
  // plain type 2 header those bytes may hold something else.
  const bool twoPlus = GetU16(&h[packet::kHdrCapability]) == packet::kCapabilityTwoPlus &&
                       GetU16(&h[packet::kHdrCapabilityCopy]) == packet::kCapabilityTwoPlusCopy;
  if (twoPlus) {
    if (origin.zone == 0) origin.zone = GetU16(&h[packet::kHdrOrigZone2]);
    origin.point = GetU16(&h[packet::kHdrOrigPoint]);
    // A point's packet can carry kPointsNet in place of its net, and the net is then taken from
    // the auxiliary field.
    if (origin.point != 0 && origin.net == packet::kPointsNet) origin.net = GetU16(&h[packet::kHdrAuxNet]);
  }
  return origin;
}

}  // namespace

std::optional<Uplink> TakeUplinkOptions(std::vector<std::string>& args, std::string& why) {
  std::optional<std::string> address = TakeOption(args, "--uplink", "an address", why);
  // No address is not yet a refusal: why tells a refused option from one not given.
  if (!why.empty()) return std::nullopt;
  std::optional<std::string> passwordFile = TakeOption(args, "--uplink-password", "a file name", why);
  if (!why.empty()) return std::nullopt;
  if (!address) {
    if (passwordFile) why = "--uplink-password needs --uplink";
    return std::nullopt;
  }
  Uplink uplink;
  std::optional<FidoAddress> parsed = ParseAddress(*address);
  if (!parsed) {
    why = "--uplink " + *address + " is not an address (zone:net/node, as 2:250/1)";
    return std::nullopt;
  }
  uplink.address = *parsed;
  if (passwordFile) {
    uplink.password = ReadPassword(*passwordFile, why);
    if (!uplink.password) return std::nullopt;
  }
  return uplink;
}

std::string Describe(const Uplink& uplink) {
  return "packets from " + ToText(uplink.address) + " only" + (uplink.password ? ", with its password" : "");
}

std::string WhyNotFromUplink(const Uplink& uplink, std::span<const uint8_t> header) {
  // first() below needs at least kHeaderLength bytes in the span.
  if (header.size() < packet::kHeaderLength) return "its header is cut short";
  const auto h = header.first<packet::kHeaderLength>();
  FidoAddress origin = OriginOf(h);
  // A packet without a zone is of the uplink's, as a tosser's default zone.
  if (origin.zone == 0) origin.zone = uplink.address.zone;
  const FidoAddress& want = uplink.address;
  // All four parts must match, so a packet from point 5 of 2:250/1 is not taken for one from
  // 2:250/1 itself.
  if (origin.zone != want.zone || origin.net != want.net || origin.node != want.node || origin.point != want.point) {
    return "it is from " + ToText(origin) + ", not from the uplink " + ToText(want);
  }
  if (uplink.password) {
    const auto* field = reinterpret_cast<const char*>(&h[packet::kHdrPassword]);
    std::string_view given(field, packet::kPasswordLength);
    // A shorter password ends at its first NUL; one that fills the field has none, and find's npos
    // then keeps the whole field.
    given = given.substr(0, given.find('\0'));
    if (!EqualsIgnoreCase(given, *uplink.password)) return "its password is not the uplink's";
  }
  return {};
}

}  // namespace gate::rx

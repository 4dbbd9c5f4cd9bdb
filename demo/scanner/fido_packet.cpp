/*
 * Builds a packet in memory as a growing byte vector. The constructor lays down the zero-filled
 * header and sets its fields, Add appends one message behind what is there, and Finish returns a
 * copy closed by a zero word. The two addresses are kept from construction because every message
 * repeats their nets and nodes. ParseAddress stands apart and reads the written form of an
 * address.
 */
#include "fido_packet.h"

#include <charconv>
#include <cstdio>

#include "le.h"

namespace scan {
namespace {

constexpr size_t kToLimit = 35;
constexpr size_t kFromLimit = 35;
constexpr size_t kSubjectLimit = 71;

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  uint8_t word[2];
  gate::PutU16(word, value);
  out.insert(out.end(), word, word + 2);
}

// The limit leaves out the closing NUL, so a name of 40 characters is cut to 35 and takes 36
// bytes. NULs inside the text are dropped, as one would end the field early and shift all that
// follows.
void AppendField(std::vector<uint8_t>& out, std::string_view text, size_t limit) {
  size_t kept = 0;
  for (char c : text) {
    if (c == '\0') continue;
    if (kept == limit) break;
    out.push_back(static_cast<uint8_t>(c));
    ++kept;
  }
  out.push_back(0);
}

// On success the digits and the stop character are removed from text; a stop of NUL means the
// number runs to the end. Values above 65535 fail in from_chars, and leftovers such as the ".5" of
// "10.5" fail the ptr check.
bool ReadNumber(std::string_view& text, char stop, uint16_t& value) {
  const size_t end = stop ? text.find(stop) : text.size();
  if (end == std::string_view::npos || end == 0) return false;
  const std::string_view digits = text.substr(0, end);
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return false;
  text.remove_prefix(stop ? end + 1 : end);
  return true;
}

}  // namespace

std::optional<FidoAddress> ParseAddress(std::string_view text) {
  FidoAddress a;
  // "2:250/10" gives 2, then 250 from "250/10", then 10; the order matters because each call
  // shortens text.
  if (!ReadNumber(text, ':', a.zone) || !ReadNumber(text, '/', a.net) ||
      !ReadNumber(text, '\0', a.node)) {
    return std::nullopt;
  }
  return a;
}

std::string FidoDate(const DateTime& when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1 to 12 would index outside kMonths, so January stands in.
  const int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
  char text[32];
  // Gives 19 characters, as in "07 Mar 24  09:05:00", the limit Add passes for this field.
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", when.day % 100,
                kMonths[month - 1], when.year % 100, when.hour % 100, when.minute % 100,
                when.second % 100);
  return text;
}

PacketWriter::PacketWriter(FidoAddress origin, FidoAddress destination, const DateTime& made)
    : origin_(origin), destination_(destination), bytes_(kPacketHeaderLength, 0) {
  uint8_t* h = bytes_.data();
  gate::PutU16(h + 0, origin.node);
  gate::PutU16(h + 2, destination.node);
  gate::PutU16(h + 4, static_cast<uint16_t>(made.year));
  // Months are stored from 0, so March goes in as 2.
  gate::PutU16(h + 6, static_cast<uint16_t>(made.month - 1));
  gate::PutU16(h + 8, static_cast<uint16_t>(made.day));
  gate::PutU16(h + 10, static_cast<uint16_t>(made.hour));
  gate::PutU16(h + 12, static_cast<uint16_t>(made.minute));
  gate::PutU16(h + 14, static_cast<uint16_t>(made.second));
  gate::PutU16(h + 18, kPacketType);
  gate::PutU16(h + 20, origin.net);
  gate::PutU16(h + 22, destination.net);
  h[24] = kProductCode;
  gate::PutU16(h + 34, origin.zone);
  gate::PutU16(h + 36, destination.zone);
}

void PacketWriter::Add(const PacketMessage& message) {
  AppendU16(bytes_, kMessageType);
  AppendU16(bytes_, origin_.node);
  AppendU16(bytes_, destination_.node);
  AppendU16(bytes_, origin_.net);
  AppendU16(bytes_, destination_.net);
  AppendU16(bytes_, message.attribute);
  AppendU16(bytes_, message.cost);
  AppendField(bytes_, FidoDate(message.written), 19);
  AppendField(bytes_, message.to, kToLimit);
  AppendField(bytes_, message.from, kFromLimit);
  AppendField(bytes_, message.subject, kSubjectLimit);
  AppendField(bytes_, message.text, std::string_view::npos);
}

std::vector<uint8_t> PacketWriter::Finish() const {
  std::vector<uint8_t> packet = bytes_;
  // Stands where the next message type would, so a reader knows that no message follows. Only the
  // copy gets it, and Add can still be called afterwards.
  AppendU16(packet, 0);
  return packet;
}

}  // namespace scan

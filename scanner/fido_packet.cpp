/*
 * Builds a packet in one growing byte buffer and drains it to a descriptor. The constructor only
 * encodes the header into the buffer, so its bytes reach the file with the first write. Add
 * appends a whole message and writes once the buffer is large enough; Finish has to come last, as
 * it adds the closing word and writes the rest. The buffer is emptied even when a write fails, so
 * a nonzero result means the packet cannot be continued.
 */
#include "scanner/fido_packet.h"

#include <algorithm>
#include <cstdio>

#include "common/fd_io.h"
#include "common/le.h"
#include "common/packet_format.h"

namespace scan {
namespace packet = gate::packet;
namespace {

constexpr size_t kFlushAt = 64 * 1024;

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  uint8_t word[2];
  gate::PutU16(word, value);
  out.insert(out.end(), word, word + 2);
}

// The field's text without its NUL bytes, cut to limit, and the NUL that
// ends it.
void AppendField(std::vector<uint8_t>& out, std::string_view text, size_t limit) {
  size_t kept = 0;
  while (!text.empty() && kept < limit) {
    // The shortest of the distance to the next NUL (npos without one), the text left and the room
    // left. With limit 5, "AB", NUL, "CDEF" gives AB, then CDE.
    const size_t run = std::min({text.find('\0'), text.size(), limit - kept});
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(run));
    kept += run;
    text.remove_prefix(run);
    if (!text.empty() && text[0] == '\0') text.remove_prefix(1);
  }
  out.push_back(packet::kFieldEnd);
}

}  // namespace

std::string FidoDate(const DateTime& when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A month outside 1..12 is written as Jan, which keeps the table index in range.
  const int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
  // "DD Mon YY  HH:MM:SS", each number in two digits.
  std::string text = "00 Mon 00  00:00:00";
  auto put = [&](size_t at, int value) {
    // Two digits whatever the value: 1994 gives 94, and -1 gives 99 instead of characters below
    // '0'.
    value = (value % 100 + 100) % 100;
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
  };
  put(0, when.day);
  text.replace(3, 3, kMonths[month - 1]);
  put(7, when.year);
  put(11, when.hour);
  put(14, when.minute);
  put(17, when.second);
  return text;
}

PacketWriter::PacketWriter(int fd, FidoAddress origin, FidoAddress destination,
                           const DateTime& made, std::string_view password)
    : fd_(fd), origin_(origin), destination_(destination) {
  buffer_.resize(packet::kHeaderLength);
  // The header counts months from 0 and DateTime from 1, so March goes in as 2.
  packet::EncodeHeader(
      {.origNode = origin.node,
       .destNode = destination.node,
       .year = static_cast<uint16_t>(made.year),
       .month = static_cast<uint16_t>(made.month - 1),
       .day = static_cast<uint16_t>(made.day),
       .hour = static_cast<uint16_t>(made.hour),
       .minute = static_cast<uint16_t>(made.minute),
       .second = static_cast<uint16_t>(made.second),
       .origNet = origin.net,
       .destNet = destination.net,
       .productCode = kProductCode,
       .password = password.substr(0, packet::kPasswordLength),
       .origZone = origin.zone,
       .destZone = destination.zone,
       .origPoint = origin.point,
       .destPoint = destination.point},
      std::span<uint8_t, packet::kHeaderLength>(buffer_.data(), packet::kHeaderLength));
}

int PacketWriter::Add(const PacketMessage& message) {
  const std::string date = FidoDate(message.written);
  // An offset, not a pointer, since the resize may move the buffer.
  const size_t at = buffer_.size();
  buffer_.resize(at + packet::kMessageHeadLength);
  packet::EncodeMessageHead(
      {.origNode = origin_.node,
       .destNode = destination_.node,
       .origNet = origin_.net,
       .destNet = destination_.net,
       .attribute = message.attribute,
       .cost = message.cost,
       .date = date},
      std::span<uint8_t, packet::kMessageHeadLength>(buffer_.data() + at,
                                                     packet::kMessageHeadLength));
  AppendField(buffer_, message.to, packet::kToLimit);
  AppendField(buffer_, message.from, packet::kFromLimit);
  AppendField(buffer_, message.subject, packet::kSubjectLimit);
  // With npos as the limit, only the length of the text bounds it.
  AppendField(buffer_, message.text, std::string_view::npos);
  return FlushIfFull();
}

int PacketWriter::FlushIfFull() {
  // Tested after whole messages only, so one long message can take the buffer well past the
  // threshold.
  if (buffer_.size() < kFlushAt) return 0;
  const int err = gate::WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return err;
}

int PacketWriter::Finish() {
  AppendU16(buffer_, packet::kEndOfPacket);
  const int err = gate::WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return err;
}

}  // namespace scan

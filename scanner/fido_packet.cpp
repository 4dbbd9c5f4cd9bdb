#include "fido_packet.h"

#include <algorithm>
#include <cstdio>

#include "fd_io.h"
#include "le.h"

namespace scan {
namespace {

constexpr size_t kToLimit = 35;
constexpr size_t kFromLimit = 35;
constexpr size_t kSubjectLimit = 71;
constexpr size_t kFlushAt = 64 * 1024;

void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  uint8_t word[2];
  gate::PutU16(word, value);
  out.insert(out.end(), word, word + 2);
}

void AppendField(std::vector<uint8_t>& out, std::string_view text, size_t limit) {
  size_t kept = 0;
  while (!text.empty() && kept < limit) {
    const size_t run = std::min({text.find('\0'), text.size(), limit - kept});
    out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(run));
    kept += run;
    text.remove_prefix(run);
    if (!text.empty() && text[0] == '\0') text.remove_prefix(1);
  }
  out.push_back(0);
}

}  // namespace

std::string FidoDate(const DateTime& when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int month = when.month >= 1 && when.month <= 12 ? when.month : 1;
  char text[32];
  std::snprintf(text, sizeof text, "%02d %s %02d  %02d:%02d:%02d", when.day % 100,
                kMonths[month - 1], when.year % 100, when.hour % 100, when.minute % 100,
                when.second % 100);
  return text;
}

PacketWriter::PacketWriter(int fd, FidoAddress origin, FidoAddress destination,
                           const DateTime& made, std::string_view password)
    : fd_(fd), origin_(origin), destination_(destination) {
  uint8_t h[kPacketHeaderLength] = {};
  gate::PutU16(h + 0, origin.node);
  gate::PutU16(h + 2, destination.node);
  gate::PutU16(h + 4, static_cast<uint16_t>(made.year));
  gate::PutU16(h + 6, static_cast<uint16_t>(made.month - 1));
  gate::PutU16(h + 8, static_cast<uint16_t>(made.day));
  gate::PutU16(h + 10, static_cast<uint16_t>(made.hour));
  gate::PutU16(h + 12, static_cast<uint16_t>(made.minute));
  gate::PutU16(h + 14, static_cast<uint16_t>(made.second));
  gate::PutU16(h + 18, kPacketType);
  gate::PutU16(h + 20, origin.net);
  gate::PutU16(h + 22, destination.net);
  h[24] = kProductCode;
  password = password.substr(0, kPasswordLength);
  for (size_t i = 0; i < password.size(); ++i) {
    h[kPasswordOffset + i] = static_cast<uint8_t>(password[i]);
  }
  gate::PutU16(h + 34, origin.zone);
  gate::PutU16(h + 36, destination.zone);
  buffer_.assign(h, h + kPacketHeaderLength);
}

int PacketWriter::Add(const PacketMessage& message) {
  AppendU16(buffer_, kMessageType);
  AppendU16(buffer_, origin_.node);
  AppendU16(buffer_, destination_.node);
  AppendU16(buffer_, origin_.net);
  AppendU16(buffer_, destination_.net);
  AppendU16(buffer_, message.attribute);
  AppendU16(buffer_, message.cost);
  AppendField(buffer_, FidoDate(message.written), 19);
  AppendField(buffer_, message.to, kToLimit);
  AppendField(buffer_, message.from, kFromLimit);
  AppendField(buffer_, message.subject, kSubjectLimit);
  AppendField(buffer_, message.text, std::string_view::npos);
  return FlushIfFull();
}

int PacketWriter::FlushIfFull() {
  if (buffer_.size() < kFlushAt) return 0;
  const int err = gate::WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return err;
}

int PacketWriter::Finish() {
  AppendU16(buffer_, 0);
  const int err = gate::WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return err;
}

}  // namespace scan

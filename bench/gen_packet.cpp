#include "gen_packet.h"

#include <array>
#include <cstdio>

#include "le.h"

namespace gate::bench {

namespace {

constexpr size_t kPacketHeaderLength = 58;
constexpr size_t kPackedHeaderLength = 34;
constexpr uint16_t kPacketType = 2;
constexpr uint16_t kMessageType = 2;
constexpr std::string_view kDate = "14 Mar 94  07:05:09";  // 19 characters and a NUL
constexpr size_t kWriteBuffer = 1 << 20;

std::string Address(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

}  // namespace

PacketWriter::PacketWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) return;
  std::setvbuf(file_, nullptr, _IOFBF, kWriteBuffer);
  std::array<uint8_t, kPacketHeaderLength> h{};
  PutU16(&h[0], kSenderBoard.node);
  PutU16(&h[2], kReceiverBoard.node);
  PutU16(&h[4], 1994);
  PutU16(&h[6], 2);
  PutU16(&h[8], 14);
  PutU16(&h[10], 7);
  PutU16(&h[12], 5);
  PutU16(&h[14], 9);
  PutU16(&h[18], kPacketType);
  PutU16(&h[20], kSenderBoard.net);
  PutU16(&h[22], kReceiverBoard.net);
  PutU16(&h[34], kSenderBoard.zone);
  PutU16(&h[36], kReceiverBoard.zone);
  Put(h.data(), h.size());
}

PacketWriter::~PacketWriter() {
  if (file_) std::fclose(file_);
}

void PacketWriter::Put(const void* data, size_t size) {
  if (!file_ || failed_) return;
  if (std::fwrite(data, 1, size, file_) != size) failed_ = true;
  bytes_ += size;
}

void PacketWriter::AddMessage(std::string_view to, std::string_view from, std::string_view subject,
                              std::string_view text) {
  std::array<uint8_t, kPackedHeaderLength> h{};
  PutU16(&h[0], kMessageType);
  PutU16(&h[2], kSenderBoard.node);
  PutU16(&h[4], kReceiverBoard.node);
  PutU16(&h[6], kSenderBoard.net);
  PutU16(&h[8], kReceiverBoard.net);
  for (size_t i = 0; i < kDate.size(); ++i) h[14 + i] = static_cast<uint8_t>(kDate[i]);
  Put(h.data(), h.size());
  const char zero = 0;
  for (std::string_view field : {to, from, subject, text}) {
    Put(field.data(), field.size());
    Put(&zero, 1);
  }
}

bool PacketWriter::Finish() {
  if (!file_) return false;
  const uint8_t end[2] = {0, 0};
  Put(end, sizeof end);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

std::string EchomailBody(std::string_view area, uint64_t serial, std::string_view text,
                         bool textHasTearLine, std::string_view separator) {
  char msgid[16];
  std::snprintf(msgid, sizeof msgid, "%08llx", static_cast<unsigned long long>(serial & 0xFFFFFFFFULL));
  std::string body;
  body.reserve(text.size() + 200);
  body += "AREA:";
  body += area;
  body += separator;
  body += "\x01MSGID: " + Address(kSenderBoard) + " " + msgid;
  body += separator;
  body += "\x01PID: BenchScan 1.0";
  body += separator;
  body += text;
  if (!textHasTearLine) {
    body += separator;
    body += "--- BenchScan 1.0";
    body += separator;
  }
  body += " * Origin: The Benchmark Board (" + Address(kSenderBoard) + ")";
  body += separator;
  body += "SEEN-BY: 250/10 20";
  body += separator;
  body += "\x01PATH: 250/20";
  body += separator;
  return body;
}

}  // namespace gate::bench

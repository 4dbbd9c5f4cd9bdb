/*
 * Streams a packet to disk: the constructor writes the packet header, AddMessage appends a message
 * head and its four strings, and Finish writes the end mark and closes the file. All bytes pass
 * through Put, which remembers the first failure and ignores later writes, so callers may add
 * messages unchecked and look at the result of Finish. EchomailBody is separate and only builds
 * the text that a caller may hand to AddMessage.
 */
#include "bench/gen_packet.h"

#include <array>
#include <cstdio>

#include "common/le.h"
#include "common/packet_format.h"

namespace gate::bench {

namespace {

constexpr std::string_view kDate = "14 Mar 94  07:05:09";
constexpr size_t kWriteBuffer = 1 << 20;

std::string Address(const FidoAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

}  // namespace

PacketWriter::PacketWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) return;
  // setvbuf has to come before the first write to the stream.
  std::setvbuf(file_, nullptr, _IOFBF, kWriteBuffer);
  std::array<uint8_t, packet::kHeaderLength> h{};
  packet::EncodeHeader({.origNode = kSenderBoard.node,
                        .destNode = kReceiverBoard.node,
                        .year = 1994,
                        .month = 2,  // March
                        .day = 14,
                        .hour = 7,
                        .minute = 5,
                        .second = 9,
                        .origNet = kSenderBoard.net,
                        .destNet = kReceiverBoard.net,
                        .productCode = 0,
                        .password = {},
                        .origZone = kSenderBoard.zone,
                        .destZone = kReceiverBoard.zone},
                       h);
  Put(h.data(), h.size());
}

// Closes a file that Finish never closed; such a packet lacks its end mark.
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
  std::array<uint8_t, packet::kMessageHeadLength> h{};
  packet::EncodeMessageHead({.origNode = kSenderBoard.node,
                             .destNode = kReceiverBoard.node,
                             .origNet = kSenderBoard.net,
                             .destNet = kReceiverBoard.net,
                             .attribute = 0,
                             .cost = 0,
                             .date = kDate},
                            h);
  Put(h.data(), h.size());
  // No lengths are written: the end byte alone separates the strings, so none of them may contain
  // it. The order is fixed by position.
  for (std::string_view field : {to, from, subject, text}) {
    Put(field.data(), field.size());
    Put(&packet::kFieldEnd, 1);
  }
}

bool PacketWriter::Finish() {
  if (!file_) return false;
  uint8_t end[2];
  PutU16(end, packet::kEndOfPacket);
  Put(end, sizeof end);
  const bool closed = std::fclose(file_) == 0;
  // Keeps the destructor from closing the file twice, and turns later calls of Put into no-ops and
  // of Finish into false.
  file_ = nullptr;
  return closed && !failed_;
}

std::string EchomailBody(std::string_view area, uint64_t serial, std::string_view text,
                         bool textHasTearLine, std::string_view separator) {
  char msgid[16];
  // Only the low 32 bits are used, so serials 2^32 apart get the same id. Serial 255 gives
  // "000000ff".
  std::snprintf(msgid, sizeof msgid, "%08llx", static_cast<unsigned long long>(serial & 0xFFFFFFFFULL));
  std::string body;
  body.reserve(text.size() + 200);
  body += "AREA:";
  body += area;
  body += separator;
  // A hex escape takes in every hex digit after it; this one ends at 01 because "M" is not one.
  body += "\x01MSGID: " + Address(kSenderBoard) + " " + msgid;
  body += separator;
  body += "\x01PID: BenchScan 1.0";
  body += separator;
  body += text;
  if (!textHasTearLine) {
    // The text already ends its last line, so this separator leaves an empty line before the tear
    // line.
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

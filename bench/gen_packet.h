// Writing FidoNet type-2 packets (FTS-0001) for the benchmarks, streamed
// so a packet of any size costs little memory to make.
//
// Packet header, 58 bytes, little-endian words:
//   0 origNode  2 destNode  4 year  6 month (0-11)  8 day  10 hour
//   12 minute  14 second  16 baud  18 packet type (2)  20 origNet
//   22 destNet  24 product code (byte)  25 serial (byte)  26 password (8)
//   34 origZone  36 destZone  38 fill (20)
// Packed message: 0 type (2)  2 origNode  4 destNode  6 origNet  8 destNet
//   10 attribute  12 cost  14 date "DD Mon YY  HH:MM:SS" and NUL (20),
//   then To, From, Subject and text, each ended by a byte 0.
// A zero word after the last message ends the packet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace gate::bench {

struct FidoAddress {
  uint16_t zone, net, node;
};

// The two boards every generated packet travels between.
constexpr FidoAddress kSenderBoard{2, 250, 20};
constexpr FidoAddress kReceiverBoard{2, 250, 10};

class PacketWriter {
 public:
  // Creates path and writes the packet header; ok() tells whether it could.
  explicit PacketWriter(const std::string& path);
  ~PacketWriter();
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  void AddMessage(std::string_view to, std::string_view from, std::string_view subject,
                  std::string_view text);
  // Writes the closing zero word; true when every byte reached the file.
  bool Finish();

  bool ok() const { return file_ != nullptr && !failed_; }
  uint64_t bytes() const { return bytes_; }

 private:
  void Put(const void* data, size_t size);

  std::FILE* file_;
  bool failed_ = false;
  uint64_t bytes_ = 0;
};

// The body of an echomail message as a packet carries it: the AREA line, a
// MSGID kludge unique to serial, the text, then the tear and origin lines
// unless the text brings its own tear line, SEEN-BY and PATH. The text
// lines already end with separator.
std::string EchomailBody(std::string_view area, uint64_t serial, std::string_view text,
                         bool textHasTearLine, std::string_view separator);

}  // namespace gate::bench

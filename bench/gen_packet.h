// Writing FidoNet type-2 packets for the benchmarks (the layout is
// common/packet_format.h), streamed so a packet of any size costs little
// memory to make. Every packet and message is dated 14 Mar 1994 07:05:09.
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

// FidoNet type-2 packets, with the type 2+ header, as the scanner writes
// them (the layout is common/packet_format.h): from this node to its
// uplink, streamed to the file as the messages come.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/fido_address.h"

namespace scan {

constexpr uint8_t kProductCode = 0xFE;  // a product without an assigned code

struct DateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;  // month 1..12
};

// "14 Mar 94  07:05:09": the 19 characters of the date field, without the NUL.
std::string FidoDate(const DateTime& when);

struct PacketMessage {
  uint16_t attribute = 0;  // packet::kAttr* bits
  uint16_t cost = 0;
  DateTime written;
  std::string to, from, subject, text;  // text with CR line ends
};

// Writes a packet (header first) to an open file as it goes, so a scan of many messages
// holds one message at a time, never the packet. Every call gives 0 or
// the errno of the failed write.
class PacketWriter {
 public:
  PacketWriter(int fd, FidoAddress origin, FidoAddress destination, const DateTime& made,
               std::string_view password);
  // Names and subject are cut to their packet limits; NUL bytes, which would
  // end a field early, are dropped from every field.
  int Add(const PacketMessage& message);
  // The closing zero word, then everything still buffered.
  int Finish();

 private:
  int FlushIfFull();
  int fd_;
  FidoAddress origin_, destination_;
  std::vector<uint8_t> buffer_;
};

}  // namespace scan

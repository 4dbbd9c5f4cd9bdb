// FidoNet type-2 packets as the scanner writes them. Integers little-endian.
//
// Packet header, 58 bytes:
//   0 u16 origin node     2 u16 destination node
//   4 u16 year            6 u16 month (0..11)    8 u16 day (1..31)
//  10 u16 hour           12 u16 minute          14 u16 second
//  16 u16 baud (0)       18 u16 packet type (2)
//  20 u16 origin net     22 u16 destination net
//  24 u8  product code   25 u8  serial number   26 8 bytes password,
//                                                  NUL-filled
//  34 u16 origin zone    36 u16 destination zone  38 20 bytes fill (0)
// Packed message: u16 type (2), u16 origin node, u16 destination node,
// u16 origin net, u16 destination net, u16 attribute, u16 cost, a 20-byte
// date "DD Mon YY  HH:MM:SS" with its NUL, then To (at most 35 characters),
// From (35), Subject (71) and the text, each ended by a NUL.
// After the last message: a zero word.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fido_address.h"

namespace scan {

constexpr size_t kPacketHeaderLength = 58;
constexpr size_t kPasswordOffset = 26;
constexpr size_t kPasswordLength = 8;
constexpr uint16_t kPacketType = 2;
constexpr uint16_t kMessageType = 2;
constexpr uint8_t kProductCode = 0xFE;  // a product without an assigned code
constexpr uint16_t kFidoPrivate = 0x0001;

struct DateTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;  // month 1..12
};

// "14 Mar 94  07:05:09": the 19 characters of the date field, without the NUL.
std::string FidoDate(const DateTime& when);

struct PacketMessage {
  uint16_t attribute = 0;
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

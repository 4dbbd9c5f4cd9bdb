// The FidoNet type-2 packet (FTS-0001), the file echomail travels in
// between nodes, with the type 2+ header (FSC-0048) that points need.
// Integers little-endian, unsigned.
//
// Packet header, 58 bytes:
//   0  u16  origin node          2  u16  destination node
//   4  u16  year                 6  u16  month (0..11)    8  u16  day (1..31)
//  10  u16  hour                12  u16  minute          14  u16  second
//  16  u16  baud (0)            18  u16  packet type (2)
//  20  u16  origin net          22  u16  destination net
//  24  u8   product code        25  u8   serial number
//  26  8 bytes  password, NUL-filled
//  34  u16  origin zone         36  u16  destination zone
//  38  20 bytes, which a type 2+ packet (FSC-0048) fills:
//  38  u16  auxiliary net (0)   40  u16  capability word, byte-swapped (0x0100)
//  42  u8   product code, high  43  u8   revision, minor
//  44  u16  capability word (0x0001: type 2+)
//  46  u16  origin zone         48  u16  destination zone
//  50  u16  origin point        52  u16  destination point
//  54  4 bytes  product data (0)
// A reader that knows only type 2 reads such a header unchanged; one that
// finds the two capability words agreeing takes the points from it, which
// a point's packet needs: without them its boss would see itself as the
// sender.
//
// A point's packet may give the net -1 (0xFFFF) at 20 and its own at 38.
//
// Then packed messages, one after the other. Packed message:
//   0  u16  message type (2)     2  u16  origin node      4  u16  destination node
//   6  u16  origin net           8  u16  destination net
//  10  u16  attribute           12  u16  cost
//  14  20 bytes  date "DD Mon YY  HH:MM:SS" and its NUL
//  34  To (at most 35 characters), From (35), Subject (71) and the text
//      (lines ended by CR), each ended by a NUL
//
// A zero word where a message type would stand ends the packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/le.h"

namespace gate::packet {

// Packet header
constexpr size_t kHeaderLength = 58;
constexpr size_t kHdrOrigNode = 0;
constexpr size_t kHdrDestNode = 2;
constexpr size_t kHdrYear = 4;
constexpr size_t kHdrMonth = 6;
constexpr size_t kHdrDay = 8;
constexpr size_t kHdrHour = 10;
constexpr size_t kHdrMinute = 12;
constexpr size_t kHdrSecond = 14;
constexpr size_t kHdrBaud = 16;
constexpr size_t kHdrPacketType = 18;
constexpr size_t kHdrOrigNet = 20;
constexpr size_t kHdrDestNet = 22;
constexpr size_t kHdrProductCode = 24;
constexpr size_t kHdrSerial = 25;
constexpr size_t kHdrPassword = 26;
constexpr size_t kPasswordLength = 8;
constexpr size_t kHdrOrigZone = 34;
constexpr size_t kHdrDestZone = 36;
// The type 2+ fields.
constexpr size_t kHdrAuxNet = 38;
constexpr size_t kHdrCapabilityCopy = 40;
constexpr size_t kHdrProductCodeHigh = 42;
constexpr size_t kHdrRevisionMinor = 43;
constexpr size_t kHdrCapability = 44;
constexpr size_t kHdrOrigZone2 = 46;
constexpr size_t kHdrDestZone2 = 48;
constexpr size_t kHdrOrigPoint = 50;
constexpr size_t kHdrDestPoint = 52;
constexpr size_t kHdrProductData = 54;

constexpr uint16_t kPacketType = 2;
constexpr uint16_t kCapabilityTwoPlus = 0x0001;
// The copy at kHdrCapabilityCopy, its two bytes swapped.
constexpr uint16_t kCapabilityTwoPlusCopy = 0x0100;

// The origin net of a point's packet that names its own net at kHdrAuxNet.
constexpr uint16_t kPointsNet = 0xFFFF;

// Packed message
constexpr size_t kMessageHeadLength = 34;  // the fixed part, up to the To field
constexpr size_t kMsgType = 0;
constexpr size_t kMsgOrigNode = 2;
constexpr size_t kMsgDestNode = 4;
constexpr size_t kMsgOrigNet = 6;
constexpr size_t kMsgDestNet = 8;
constexpr size_t kMsgAttribute = 10;
constexpr size_t kMsgCost = 12;
constexpr size_t kMsgDate = 14;
constexpr size_t kDateLength = 19;  // the date's characters, without the NUL

constexpr uint16_t kMessageType = 2;
constexpr uint16_t kEndOfPacket = 0;  // in place of a message type
constexpr uint8_t kFieldEnd = 0;
constexpr size_t kToLimit = 35;
constexpr size_t kFromLimit = 35;
constexpr size_t kSubjectLimit = 71;

// Message attribute bits.
constexpr uint16_t kAttrPrivate = 0x0001;

// What a packet's header holds.
struct Header {
  uint16_t origNode = 0, destNode = 0;
  uint16_t year = 0;
  uint16_t month = 0;  // 0..11, as the file has it
  uint16_t day = 0, hour = 0, minute = 0, second = 0;
  uint16_t origNet = 0, destNet = 0;
  uint8_t productCode = 0;
  std::string_view password;  // cut to 8 characters
  uint16_t origZone = 0, destZone = 0;
  uint16_t origPoint = 0, destPoint = 0;
};

// Always a type 2+ header: the nodes' zones in both places, their points.
inline void EncodeHeader(const Header& h, std::span<uint8_t, kHeaderLength> bytes) {
  uint8_t* p = bytes.data();
  PutU16(p + kHdrOrigNode, h.origNode);
  PutU16(p + kHdrDestNode, h.destNode);
  PutU16(p + kHdrYear, h.year);
  PutU16(p + kHdrMonth, h.month);
  PutU16(p + kHdrDay, h.day);
  PutU16(p + kHdrHour, h.hour);
  PutU16(p + kHdrMinute, h.minute);
  PutU16(p + kHdrSecond, h.second);
  PutU16(p + kHdrBaud, 0);
  PutU16(p + kHdrPacketType, kPacketType);
  PutU16(p + kHdrOrigNet, h.origNet);
  PutU16(p + kHdrDestNet, h.destNet);
  PutU8(p + kHdrProductCode, h.productCode);
  PutU8(p + kHdrSerial, 0);
  for (size_t i = 0; i < kPasswordLength; ++i) {
    p[kHdrPassword + i] = i < h.password.size() ? static_cast<uint8_t>(h.password[i]) : 0;
  }
  PutU16(p + kHdrOrigZone, h.origZone);
  PutU16(p + kHdrDestZone, h.destZone);
  PutU16(p + kHdrAuxNet, 0);
  PutU16(p + kHdrCapabilityCopy, kCapabilityTwoPlusCopy);
  PutU8(p + kHdrProductCodeHigh, 0);
  PutU8(p + kHdrRevisionMinor, 0);
  PutU16(p + kHdrCapability, kCapabilityTwoPlus);
  PutU16(p + kHdrOrigZone2, h.origZone);
  PutU16(p + kHdrDestZone2, h.destZone);
  PutU16(p + kHdrOrigPoint, h.origPoint);
  PutU16(p + kHdrDestPoint, h.destPoint);
  for (size_t i = kHdrProductData; i < kHeaderLength; ++i) p[i] = 0;
}

// The fixed part of a packed message.
struct MessageHead {
  uint16_t origNode = 0, destNode = 0, origNet = 0, destNet = 0;
  uint16_t attribute = 0, cost = 0;
  std::string_view date;  // "DD Mon YY  HH:MM:SS", cut to its 19 characters
};

inline void EncodeMessageHead(const MessageHead& m, std::span<uint8_t, kMessageHeadLength> bytes) {
  uint8_t* p = bytes.data();
  PutU16(p + kMsgType, kMessageType);
  PutU16(p + kMsgOrigNode, m.origNode);
  PutU16(p + kMsgDestNode, m.destNode);
  PutU16(p + kMsgOrigNet, m.origNet);
  PutU16(p + kMsgDestNet, m.destNet);
  PutU16(p + kMsgAttribute, m.attribute);
  PutU16(p + kMsgCost, m.cost);
  // The date's NUL and whatever the date leaves of its field are zero.
  for (size_t i = 0; i <= kDateLength; ++i) {
    p[kMsgDate + i] = i < m.date.size() && i < kDateLength ? static_cast<uint8_t>(m.date[i]) : 0;
  }
}

// The word where a message's type stands: kEndOfPacket ends the packet.
inline uint16_t DecodeMessageType(std::span<const uint8_t, kMessageHeadLength> bytes) {
  return GetU16(&bytes[kMsgType]);
}

}  // namespace gate::packet

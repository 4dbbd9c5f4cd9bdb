// A small reader of FidoNet type-2 packets, written from FTS-0001 for the
// tests alone (it shares nothing with the scanner): the 58-byte header
// field by field, then the packed messages until the closing zero word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

struct FtsHeader {
  uint16_t origNode, destNode, year, month, day, hour, minute, second, baud, packetType;
  uint16_t origNet, destNet;
  uint8_t productCode, serialNo;
  std::string password;  // the 8 bytes as they stand
  uint16_t origZone, destZone;
  std::string fill;  // the 20 bytes after the zones
};

struct FtsMessage {
  uint16_t messageType, origNode, destNode, origNet, destNet, attribute, cost;
  std::string dateTime;  // the 19 characters before the date field's NUL
  std::string to, from, subject, text;
  // The text's lines, split at CR (a LF after a CR belongs to the break).
  std::vector<std::string> Lines() const;
};

struct FtsPacket {
  FtsHeader header;
  std::vector<FtsMessage> messages;
};

// Nothing, with why set, when the bytes are not a whole packet: a short
// header, a field without its NUL, a message type other than 2, or no
// closing zero word.
std::optional<FtsPacket> ReadFtsPacket(std::string_view bytes, std::string& why);

}  // namespace e2e

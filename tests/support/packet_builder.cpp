/*
 * Strings carry the raw bytes, zeros included; Packet appends each message's Packed bytes in
 * order, so an empty list gives 58 + 2 = 60 bytes.
 */
#include "tests/support/packet_builder.h"

#include "tests/support/le_bytes.h"

namespace gate::testing {

std::string PacketHeader() {
  std::string header(58, '\0');
  header[0] = 10;  // origin node
  header[18] = 2;  // packet type 2
  return header;
}

std::string Packed(const Message& m) {
  std::string bytes = Le16(m.type) + Le16(10) + Le16(20) + Le16(250) + Le16(250) + Le16(0) + Le16(0);
  // The literal has 19 characters; the 0 added makes the field's 20.
  bytes += std::string("20 Jul 26  14:05:33") + '\0';
  bytes += m.to + '\0' + m.from + '\0' + m.subject + '\0' + m.text + '\0';
  return bytes;
}

std::string Packet(const std::vector<Message>& messages) {
  std::string bytes = PacketHeader();
  for (const Message& m : messages) bytes += Packed(m);
  return bytes + Le16(0);
}

}  // namespace gate::testing

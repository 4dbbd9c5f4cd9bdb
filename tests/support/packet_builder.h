// FidoNet type-2 packets built byte by byte for the tests, sharing nothing
// with the programs' readers and writers: the 58-byte header, each packed
// message (type word, six words of addresses, attribute and cost, a 20-byte
// date, then to, from, subject and text each ended by a 0), and the zero
// word after the last.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gate::testing {

struct Message {
  std::string to = "DUETLINK";
  std::string from = "DUETLINK";
  std::string subject = "PROFILE";
  std::string text;
  uint16_t type = 2;

  Message& To(std::string v) { to = std::move(v); return *this; }
  Message& From(std::string v) { from = std::move(v); return *this; }
  Message& Subject(std::string v) { subject = std::move(v); return *this; }
  Message& Text(std::string v) { text = std::move(v); return *this; }
  Message& Type(uint16_t v) { type = v; return *this; }
};

// The header of a packet from node 10: zeros but for the origin node and
// the packet type.
std::string PacketHeader();
// One packed message.
std::string Packed(const Message& m);
// The header, the packed messages and the zero word.
std::string Packet(const std::vector<Message>& messages);

}  // namespace gate::testing

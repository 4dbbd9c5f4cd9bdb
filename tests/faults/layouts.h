// The files the programs leave behind, read and built by hand from their
// layouts, independently of the programs' own code: door record files, the
// Hudson message base, FidoNet type-2 packets and gateway message bodies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace faults {

constexpr size_t kProfileLength = 990;
constexpr size_t kClassifiedLength = 480;

// Empty when the file is missing, a folder, or holds whole records only.
std::string DoorFileProblem(const std::string& path, size_t recordLength);

// Hudson base, five files:
//   MSGINFO.BBS  406 bytes: u16 lowest, u16 highest, u16 total, 200 x u16 per board
//   MSGIDX.BBS   3 bytes a message: u16 number, u8 board
//   MSGTOIDX.BBS 36 bytes a message: length byte, 35 characters
//   MSGHDR.BBS   187 bytes a message: u16 number at 0, u16 first block at 8,
//                u16 block count at 10, u8 board at 26, subject at 114
//                (length byte + 72)
//   MSGTXT.BBS   256-byte blocks: length byte, 255 characters
struct BaseMessage {
  uint16_t number = 0;
  uint8_t board = 0;
  std::string subject;
  std::string text;  // the used characters of its blocks, in order
};

struct Base {
  bool present = false;             // any of the five files exists
  std::vector<std::string> problems;  // empty: whole messages, counted exactly
  std::vector<BaseMessage> messages;
};

Base ReadBase(const std::string& dir);

// Item texts as the door's records give them, one field a line, and the
// gateway body that carries an item: its uuencoding, every line with "+".
std::string ProfileItemText(const std::string& name);
std::string ClassifiedItemText(const std::string& title);
// Lines 3 and 4 name the member the message is for.
std::string NetMessageText(const std::string& line3, const std::string& line4);
std::string GatewayBody(std::string_view itemText);

// "post.dat" listing one member (line 4 of a net message at offset 0,
// line 3 at offset 30).
std::string PostDat(const std::string& line3, const std::string& line4);

struct PacketMessage {
  std::string to, from, subject, text;
};
// A type-2 packet: a 58-byte header, the packed messages, a zero word.
std::string Packet(const std::vector<PacketMessage>& messages);
PacketMessage GatewayMessage(std::string_view subject, std::string_view itemText);

}  // namespace faults

// The Hudson message base: five files of fixed records, little-endian,
// unsigned. A string field is a length byte and a character field of fixed
// width whose unused positions are spaces; a longer text is cut.
//
// MSGINFO.BBS   one MsgInfoRecord of 406 bytes
//   0  u16  lowest message number
//   2  u16  highest message number
//   4  u16  total number of messages
//   6  200 x u16  messages on each board; board b at 6 + 2 (b - 1)
// MSGIDX.BBS    MsgIndexEntry, 3 bytes, one per message
//   0  u16  message number
//   2  u8   board
// MSGTOIDX.BBS  MsgToIndexEntry, 36 bytes: length byte + 35 characters of
//               the recipient
// MSGHDR.BBS    MsgHeaderRecord, 187 bytes, one per message (offsets below)
// MSGTXT.BBS    TextBlock, 256 bytes: length byte (at most 255) + 255
//               characters; block k (from 0) at byte 256 k
//
// A message's header, to-index and index entries share one record
// position; its text is its blocks from the first, for its block count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/le.h"

namespace gate::hudson {

constexpr std::string_view kInfoFile = "MSGINFO.BBS";
constexpr std::string_view kIndexFile = "MSGIDX.BBS";
constexpr std::string_view kToIndexFile = "MSGTOIDX.BBS";
constexpr std::string_view kHeaderFile = "MSGHDR.BBS";
constexpr std::string_view kTextFile = "MSGTXT.BBS";
// All five, in the order a posting opens them and the hand-off removes them.
constexpr std::array<std::string_view, 5> kBaseFiles = {kInfoFile, kTextFile, kHeaderFile, kToIndexFile,
                                                        kIndexFile};
// txgate's record of a batch of postings it has not finished: while it lies
// beside the base, the base may hold postings the next txgate undoes, so no
// scanner may send them.
constexpr std::string_view kUndoFile = "MSGUNDO.$$$";

// Every number of the base (message and block numbers, the counters,
// block counts and record positions) is 16-bit: none can pass this.
constexpr uint32_t kHighest16BitValue = 65535;
// MSGIDX.BBS marks a deleted message with the number 65535, so a base
// reader would drop a message of that number: the last one handed out.
constexpr uint32_t kHighestMessageNumber = kHighest16BitValue - 1;
// Boards are numbered 1 to kBoards; a number read from a line or a file
// is one only when IsBoard says so.
constexpr int kBoards = 200;
constexpr bool IsBoard(double number) { return number >= 1 && number <= kBoards; }

// MsgInfoRecord
constexpr size_t kInfoLength = 406;
constexpr size_t kInfoLowest = 0;
constexpr size_t kInfoHighest = 2;
constexpr size_t kInfoTotal = 4;
constexpr size_t kInfoBoardCounts = 6;
constexpr size_t InfoBoardOffset(int board) { return kInfoBoardCounts + 2 * (board - 1); }

// MsgIndexEntry
constexpr size_t kIndexLength = 3;
constexpr size_t kIndexNumber = 0;
constexpr size_t kIndexBoard = 2;

// MsgToIndexEntry
constexpr size_t kToIndexLength = 36;
constexpr size_t kNameWidth = 35;

// MsgHeaderRecord
constexpr size_t kHeaderLength = 187;
constexpr size_t kHdrNumber = 0;
constexpr size_t kHdrPrevReply = 2;
constexpr size_t kHdrNextReply = 4;
constexpr size_t kHdrTimesRead = 6;
constexpr size_t kHdrFirstBlock = 8;
constexpr size_t kHdrBlockCount = 10;
constexpr size_t kHdrDestNet = 12;
constexpr size_t kHdrDestNode = 14;
constexpr size_t kHdrOrigNet = 16;
constexpr size_t kHdrOrigNode = 18;
constexpr size_t kHdrDestZone = 20;
constexpr size_t kHdrOrigZone = 21;
constexpr size_t kHdrCost = 22;
constexpr size_t kHdrMsgAttr = 24;
constexpr size_t kHdrNetAttr = 25;
constexpr size_t kHdrBoard = 26;
constexpr size_t kHdrTime = 27;      // length + 5: "hh:mm"
constexpr size_t kTimeWidth = 5;
constexpr size_t kHdrDate = 33;      // length + 8: "mm-dd-yy"
constexpr size_t kDateWidth = 8;
constexpr size_t kHdrTo = 42;        // length + 35
constexpr size_t kHdrFrom = 78;      // length + 35
constexpr size_t kHdrSubject = 114;  // length + 72
constexpr size_t kSubjectWidth = 72;

// The bits of the header's message attribute byte (kHdrMsgAttr) that the
// gateway sets or reads.
constexpr uint8_t kAttrDeleted = 0x01;      // bit 0
constexpr uint8_t kAttrPrivate = 0x08;      // bit 3
constexpr uint8_t kAttrUnmovedEcho = 0x20;  // bit 5: outgoing echomail a scanner has not exported yet
constexpr uint8_t kAttrLocal = 0x40;        // bit 6: written on this board
// What a posting sets: a local message waiting for the scanner.
constexpr uint8_t kAttrLocalOutgoingEcho = kAttrLocal | kAttrUnmovedEcho;

// TextBlock
constexpr size_t kBlockLength = 256;
constexpr size_t kBlockTextWidth = 255;

// Length byte, then text cut to width, then fill to the end of the field.
inline void PutString(uint8_t* p, size_t width, std::string_view text, uint8_t fill = ' ') {
  const size_t used = text.size() < width ? text.size() : width;
  PutU8(p, static_cast<uint8_t>(used));
  for (size_t i = 0; i < width; ++i) p[1 + i] = i < used ? static_cast<uint8_t>(text[i]) : fill;
}

struct MsgInfo {
  uint16_t lowest = 0;
  uint16_t highest = 0;
  uint16_t total = 0;
  uint16_t boardCounts[kBoards] = {};
};

inline MsgInfo DecodeMsgInfo(std::span<const uint8_t, kInfoLength> bytes) {
  MsgInfo info;
  info.lowest = GetU16(&bytes[kInfoLowest]);
  info.highest = GetU16(&bytes[kInfoHighest]);
  info.total = GetU16(&bytes[kInfoTotal]);
  for (int b = 1; b <= kBoards; ++b) info.boardCounts[b - 1] = GetU16(&bytes[InfoBoardOffset(b)]);
  return info;
}

inline void EncodeMsgInfo(const MsgInfo& info, std::span<uint8_t, kInfoLength> bytes) {
  PutU16(&bytes[kInfoLowest], info.lowest);
  PutU16(&bytes[kInfoHighest], info.highest);
  PutU16(&bytes[kInfoTotal], info.total);
  for (int b = 1; b <= kBoards; ++b) PutU16(&bytes[InfoBoardOffset(b)], info.boardCounts[b - 1]);
}

inline void EncodeIndexEntry(uint16_t number, uint8_t board, std::span<uint8_t, kIndexLength> bytes) {
  PutU16(&bytes[kIndexNumber], number);
  PutU8(&bytes[kIndexBoard], board);
}

inline void EncodeToIndexEntry(std::string_view to, std::span<uint8_t, kToIndexLength> bytes) {
  PutString(bytes.data(), kNameWidth, to);
}

// What a posting sets in a header; every other field is written as 0.
struct MsgHeader {
  uint16_t number = 0;
  uint16_t firstBlock = 0;
  uint16_t blockCount = 0;
  uint8_t attributes = 0;
  uint8_t board = 0;
  std::string_view time;  // "hh:mm"
  std::string_view date;  // "mm-dd-yy"
  std::string_view to;
  std::string_view from;
  std::string_view subject;
};

inline void EncodeHeader(const MsgHeader& h, std::span<uint8_t, kHeaderLength> bytes) {
  uint8_t* p = bytes.data();
  PutU16(p + kHdrNumber, h.number);
  PutU16(p + kHdrPrevReply, 0);
  PutU16(p + kHdrNextReply, 0);
  PutU16(p + kHdrTimesRead, 0);
  PutU16(p + kHdrFirstBlock, h.firstBlock);
  PutU16(p + kHdrBlockCount, h.blockCount);
  PutU16(p + kHdrDestNet, 0);
  PutU16(p + kHdrDestNode, 0);
  PutU16(p + kHdrOrigNet, 0);
  PutU16(p + kHdrOrigNode, 0);
  PutU8(p + kHdrDestZone, 0);
  PutU8(p + kHdrOrigZone, 0);
  PutU16(p + kHdrCost, 0);
  PutU8(p + kHdrMsgAttr, h.attributes);
  PutU8(p + kHdrNetAttr, 0);
  PutU8(p + kHdrBoard, h.board);
  PutString(p + kHdrTime, kTimeWidth, h.time);
  PutString(p + kHdrDate, kDateWidth, h.date);
  PutString(p + kHdrTo, kNameWidth, h.to);
  PutString(p + kHdrFrom, kNameWidth, h.from);
  // The subject is followed by one NUL inside its field, then spaces.
  PutString(p + kHdrSubject, kSubjectWidth, h.subject);
  if (h.subject.size() < kSubjectWidth) p[kHdrSubject + 1 + h.subject.size()] = 0;
}

// One block holding text (at most 255 characters), spaces after it.
inline void EncodeTextBlock(std::string_view text, std::span<uint8_t, kBlockLength> bytes) {
  PutString(bytes.data(), kBlockTextWidth, text);
}

}  // namespace gate::hudson

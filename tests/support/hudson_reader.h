// A reader of the Hudson message base written from its layouts for the
// tests alone: it shares nothing with the programs' own format header.
//   MSGINFO.BBS  406 bytes: u16 lowest, u16 highest, u16 total, 200 x u16 per board
//   MSGIDX.BBS   3 bytes a message: u16 number, u8 board
//   MSGTOIDX.BBS 36 bytes a message: length byte, 35 characters
//   MSGHDR.BBS   187 bytes a message, as HudsonHeader below
//   MSGTXT.BBS   256-byte blocks: length byte, 255 characters
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gate::testing {

constexpr size_t kHudsonHeaderLength = 187;
constexpr size_t kHudsonBlockLength = 256;

// A length byte and a field of its width: the whole field, so tests see
// the fill as well.
struct StringField {
  unsigned length;
  std::string field;
  // The characters the length byte counts, never past the field.
  std::string Text() const { return field.substr(0, length); }
};

// One MSGHDR.BBS record, field by field in the order they stand.
struct HudsonHeader {
  unsigned number, prevReply, nextReply, timesRead, firstBlock, blockCount;
  unsigned destNet, destNode, origNet, origNode, destZone, origZone, cost;
  unsigned msgAttr, netAttr, board;
  StringField time, date, to, from, subject;
};

// The header at position (1-based) of the file's bytes; a record cut
// short fails the test.
HudsonHeader ReadHeader(std::string_view file, unsigned position);
// Every whole header of the file's bytes.
std::vector<HudsonHeader> ReadHeaders(std::string_view file);

// The used characters of a MSGTXT.BBS block.
std::string BlockText(std::string_view text, size_t block);
// Blocks first .. first+count-1, one entry each; a block cut short, or a
// fill that is not blanks, fails the test.
std::vector<std::string> ReadBlocks(std::string_view text, unsigned first, unsigned count);

// The whole base in a folder, checked for what a cut or doubled posting
// would leave.
struct BaseMessage {
  unsigned number = 0;
  unsigned board = 0;
  std::string subject;
  std::string text;  // the used characters of its blocks, in order
};

struct Base {
  bool present = false;               // any of the five files exists
  std::vector<std::string> problems;  // empty: whole messages, counted exactly
  std::vector<BaseMessage> messages;
};

Base ReadBase(const std::string& dir);

// What a scanner does to the base it has exported: every header of
// MSGHDR.BBS marked moved (bit 5 of its attribute byte at offset 24
// cleared). Nothing without a MSGHDR.BBS.
void MarkAllMoved(const std::string& dir);
// The same as lines of a shell script (for a SECHO.BAT): each header's
// attribute byte set to 0x40, local and moved, as the program posts them.
std::string MarkAllMovedScript(const std::string& dir);
// The headers that still wait for a scanner: bit 5 set, bit 0 (deleted)
// not.
size_t CountUnmoved(const std::string& dir);

}  // namespace gate::testing

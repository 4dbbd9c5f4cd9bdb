// Reading a Hudson message base as an echomail scanner does: the message
// headers of MSGHDR.BBS and their text in MSGTXT.BBS. The index files and
// MSGINFO.BBS are not needed to find the outgoing echomail of a board.
//
// MSGHDR.BBS: records of 187 bytes, integers little-endian.
//   0 u16 message number       8 u16 first text block (0-based)
//  10 u16 number of blocks    22 u16 cost
//  24 u8  message attributes (0x01 deleted, 0x08 private, 0x20 unmoved
//         outgoing echomail)  26 u8 board (1..200)
//  27 length byte + 5  time "hh:mm"      33 length byte + 8  date "mm-dd-yy"
//  42 length byte + 35 recipient         78 length byte + 35 sender
// 114 length byte + 72 subject
// MSGTXT.BBS: blocks of 256 bytes, a length byte then 255 characters.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace scan {

constexpr size_t kHeaderLength = 187;
constexpr size_t kBlockLength = 256;
constexpr size_t kAttributeOffset = 24;
constexpr uint8_t kDeleted = 0x01;
constexpr uint8_t kPrivate = 0x08;
constexpr uint8_t kUnmovedEcho = 0x20;

struct HudsonHeader {
  uint64_t record = 0;  // 0-based position in MSGHDR.BBS
  uint16_t number = 0;
  uint16_t firstBlock = 0;
  uint16_t blockCount = 0;
  uint16_t cost = 0;
  uint8_t attribute = 0;
  uint8_t board = 0;
  std::string time, date, to, from, subject;
};

// A length byte larger than its field is cut to the field: the bytes after
// the field belong to the next one.
HudsonHeader ParseHeader(std::span<const uint8_t, kHeaderLength> bytes, uint64_t record);

// The characters in use of consecutive blocks (length bytes above 255 cannot
// occur; each is taken as read, the rest of the block ignored).
std::string TextOfBlocks(std::span<const uint8_t> blocks);

class HudsonBase {
 public:
  // Opens MSGHDR.BBS and MSGTXT.BBS in dir, found without regard to case.
  // Nothing when either is missing; why says which and why.
  static std::optional<HudsonBase> Open(const std::string& dir, std::string& why);
  HudsonBase(HudsonBase&& other) noexcept;
  HudsonBase& operator=(HudsonBase&&) = delete;
  ~HudsonBase();

  // Every whole header record, in file order. A partial record at the end
  // is left out and counted in trailingBytes.
  std::vector<HudsonHeader> Headers(uint64_t& trailingBytes) const;
  // The message text, or nothing when its block range does not lie inside
  // MSGTXT.BBS.
  std::optional<std::string> Text(const HudsonHeader& header) const;
  // Clears the unmoved-echomail bit of one header in place (one byte), as it
  // stands in the file now.
  bool ClearUnmoved(const HudsonHeader& header);
  // Makes the cleared bits durable.
  bool Sync();

 private:
  HudsonBase(int headerFd, int textFd) : headerFd_(headerFd), textFd_(textFd) {}
  int headerFd_ = -1;
  int textFd_ = -1;
};

}  // namespace scan

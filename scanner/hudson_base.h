// Reading a Hudson message base as an echomail scanner does (the layout is
// common/hudson_format.h): the headers of MSGHDR.BBS, read in slices so a
// base of any size costs the same memory, the text of the messages picked
// from MSGTXT.BBS, and the one attribute byte a scan changes.
#pragma once

#include <cstdint>
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/hudson_format.h"
#include "common/status.h"
#include "common/unique_fd.h"

namespace scan {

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
HudsonHeader ParseHeader(std::span<const uint8_t, gate::hudson::kHeaderLength> bytes,
                         uint64_t record);

class HudsonBase {
 public:
  // Opens the base in dir into base, its files found without regard to
  // case. Not ok when dir does not hold a Hudson base: MSGINFO.BBS,
  // MSGHDR.BBS and MSGTXT.BBS must be there and MSGINFO.BBS must be one
  // record long.
  static gate::Status Open(const std::string& dir, std::optional<HudsonBase>& base);
  HudsonBase(HudsonBase&& other) noexcept = default;
  HudsonBase& operator=(HudsonBase&&) = delete;

  // Messages MSGINFO.BBS counts on board (1..200).
  uint16_t BoardCount(int board) const { return info_.boardCounts[board - 1]; }

  // A header record as it lies in the file: its board and attributes can be
  // looked at without decoding the rest.
  struct RawHeader {
    std::span<const uint8_t, gate::hudson::kHeaderLength> bytes;
    uint64_t record;
    uint8_t board() const { return bytes[gate::hudson::kHdrBoard]; }
    uint8_t attribute() const { return bytes[gate::hudson::kHdrMsgAttr]; }
    HudsonHeader Parse() const { return ParseHeader(bytes, record); }
  };
  // Calls each for every whole header record, in file order. Not ok when
  // MSGHDR.BBS cannot be read. A partial record at the end is left out and
  // counted in trailingBytes.
  template <typename Each>
  gate::Status ForEachHeader(Each&& each, uint64_t& trailingBytes) const {
    const uint64_t length = HeaderFileLength();
    const uint64_t records = length / gate::hudson::kHeaderLength;
    trailingBytes = length % gate::hudson::kHeaderLength;
    std::vector<uint8_t> slice(kHeadersPerRead * gate::hudson::kHeaderLength);
    for (uint64_t first = 0; first < records; first += kHeadersPerRead) {
      const uint64_t count = std::min<uint64_t>(kHeadersPerRead, records - first);
      if (gate::Status read = ReadHeaders(first, count, slice); !read.ok()) return read;
      for (uint64_t i = 0; i < count; ++i) {
        each(RawHeader{std::span<const uint8_t, gate::hudson::kHeaderLength>(
                           slice.data() + i * gate::hudson::kHeaderLength, gate::hudson::kHeaderLength),
                       first + i});
      }
    }
    return gate::Status();
  }
  // The message text, or nothing when its block range does not lie inside
  // MSGTXT.BBS or cannot be read. The blocks are read a window at a time:
  // the texts of messages posted one after the other lie side by side.
  std::optional<std::string> Text(const HudsonHeader& header) const;
  // Clears the unmoved-echomail bit of the headers at these records (in
  // rising order) in place, as the file holds them now, or sets it again
  // (moved false); a run of neighbouring records is read and written back
  // in one go: 0 or the errno.
  int MarkMoved(std::span<const uint64_t> records, bool moved = true);
  // MSGHDR.BBS, whose cleared bits a sync of its data makes durable.
  const std::string& headerPath() const { return headerPath_; }

 private:
  // Headers read per slice: a fixed buffer (about 96 KB, which the
  // processor's caches hold while it is passed over), whatever the base's
  // size.
  static constexpr size_t kHeadersPerRead = 512;
  uint64_t HeaderFileLength() const;
  gate::Status ReadHeaders(uint64_t first, uint64_t count, std::vector<uint8_t>& slice) const;

  HudsonBase(std::string headerPath, gate::UniqueFd headerFd, gate::UniqueFd textFd,
             uint64_t textLength, const gate::hudson::MsgInfo& info)
      : headerPath_(std::move(headerPath)), headerFd_(std::move(headerFd)), textFd_(std::move(textFd)),
        textLength_(textLength), info_(info) {}
  std::string headerPath_;
  gate::UniqueFd headerFd_;
  gate::UniqueFd textFd_;
  uint64_t textLength_ = 0;  // MSGTXT.BBS, which the scan never writes
  gate::hudson::MsgInfo info_;
  // The blocks of MSGTXT.BBS read last, from block windowFirst_ on.
  mutable std::vector<uint8_t> window_;
  mutable uint64_t windowFirst_ = 0;
};

}  // namespace scan

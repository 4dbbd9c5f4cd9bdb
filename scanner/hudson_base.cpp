/*
 * Opens the three files of a message base and serves headers, texts and the moved mark from them.
 * Open checks the files and hands over an object that owns the header and text descriptors; the
 * info file is decoded once and closed. Header slices are read by position for ForEachHeader, and
 * a parsed header's block range then leads Text to the message. Text keeps the blocks it read last
 * in a window that changes even in a const call, so threads cannot share one object without a
 * lock. MarkMoved alone writes, and only to the header file.
 */
#include "scanner/hudson_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "common/counted.h"
#include "common/disk_commit.h"
#include "common/dos_names.h"
#include "common/fd_io.h"
#include "common/le.h"
#include "common/regular_file.h"
#include "scanner/not_opened.h"

namespace scan {
namespace hudson = gate::hudson;
namespace {

// Text blocks read at a time, at least: 64 KB.
constexpr uint64_t kBlocksPerRead = 256;

// The first byte of the field is the length and the characters follow it. With width 8, a length
// byte of 12 still gives 8 characters.
std::string LengthPrefixed(const uint8_t* field, size_t width) {
  const size_t used = std::min<size_t>(field[0], width);
  return std::string(reinterpret_cast<const char*>(field + 1), used);
}

// A failed fstat counts as length 0: Open then refuses the info file, and a header file seems to
// hold no records.
uint64_t FileLength(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

gate::Status OpenBaseFile(const std::string& dir, std::string_view name, int flags, gate::UniqueFd& fd,
                          std::string* foundPath = nullptr) {
  const auto path = gate::FindIgnoringCase(dir, name);
  if (!path) {
    return gate::Status::Failed(gate::kFileNotFound, dir + " is not a Hudson message base", "",
                                std::string(name) + " is missing");
  }
  // Set before the open, so it names the file found even when opening it fails.
  if (foundPath) *foundPath = *path;
  // Whatever stands at the name is never waited on: a FIFO or a device
  // is refused at once.
  gate::OpenedFile opened = gate::OpenRegularFile(*path, flags);
  if (!opened.ok()) return NotOpened(opened, "cannot open", *path);
  fd = std::move(opened.fd);
  return gate::Status();
}

}  // namespace

// The record is not in the bytes: the caller passes the position it read them from, the same kind
// of index MarkMoved takes.
HudsonHeader ParseHeader(std::span<const uint8_t, hudson::kHeaderLength> bytes, uint64_t record) {
  const uint8_t* p = bytes.data();
  HudsonHeader h;
  h.record = record;
  h.number = gate::GetU16(p + hudson::kHdrNumber);
  h.firstBlock = gate::GetU16(p + hudson::kHdrFirstBlock);
  h.blockCount = gate::GetU16(p + hudson::kHdrBlockCount);
  h.cost = gate::GetU16(p + hudson::kHdrCost);
  h.attribute = p[hudson::kHdrMsgAttr];
  h.board = p[hudson::kHdrBoard];
  h.time = LengthPrefixed(p + hudson::kHdrTime, hudson::kTimeWidth);
  h.date = LengthPrefixed(p + hudson::kHdrDate, hudson::kDateWidth);
  h.to = LengthPrefixed(p + hudson::kHdrTo, hudson::kNameWidth);
  h.from = LengthPrefixed(p + hudson::kHdrFrom, hudson::kNameWidth);
  h.subject = LengthPrefixed(p + hudson::kHdrSubject, hudson::kSubjectWidth);
  return h;
}

gate::Status HudsonBase::Open(const std::string& dir, std::optional<HudsonBase>& base) {
  // Emptied first, so every failing return leaves base without a value.
  base.reset();
  gate::UniqueFd infoFd;
  if (gate::Status opened = OpenBaseFile(dir, hudson::kInfoFile, O_RDONLY, infoFd); !opened.ok()) return opened;
  uint8_t infoBytes[hudson::kInfoLength];
  const uint64_t infoLength = FileLength(infoFd.get());
  size_t got = 0;
  const int readErr = gate::ReadFull(infoFd.get(), infoBytes, sizeof infoBytes, got);
  // The length is compared as well as the bytes read, because a longer file would also fill the
  // buffer.
  if (infoLength != hudson::kInfoLength || readErr != 0 || got != sizeof infoBytes) {
    return gate::Status::Failed(gate::kInputPastEnd, dir + " is not a Hudson message base", "",
                                "MSGINFO.BBS is " + gate::Counted(infoLength, "byte") + " long, not " +
                                    std::to_string(hudson::kInfoLength));
  }
  const hudson::MsgInfo info =
      hudson::DecodeMsgInfo(std::span<const uint8_t, hudson::kInfoLength>(infoBytes));

  std::string headerPath;
  gate::UniqueFd headerFd, textFd;
  // Opened for writing too, since MarkMoved changes attribute bytes through this descriptor.
  if (gate::Status opened = OpenBaseFile(dir, hudson::kHeaderFile, O_RDWR, headerFd, &headerPath); !opened.ok()) {
    return opened;
  }
  if (gate::Status opened = OpenBaseFile(dir, hudson::kTextFile, O_RDONLY, textFd); !opened.ok()) return opened;
  const uint64_t textLength = FileLength(textFd.get());
  // The constructor is private and emplace could not call it, so the object is made here and moved
  // in.
  base.emplace(HudsonBase(std::move(headerPath), std::move(headerFd), std::move(textFd), textLength, info));
  return gate::Status();
}

uint64_t HudsonBase::HeaderFileLength() const { return FileLength(headerFd_.get()); }

gate::Status HudsonBase::ReadHeaders(uint64_t first, uint64_t count, std::vector<uint8_t>& slice) const {
  // The caller sizes slice for at least count records; nothing here grows it.
  const size_t bytes = static_cast<size_t>(count * hudson::kHeaderLength);
  size_t got = 0;
  const int err = gate::PreadFull(headerFd_.get(), first * hudson::kHeaderLength, slice.data(), bytes, got);
  if (err != 0) return gate::Status::FromErrno(err, "cannot read", "MSGHDR.BBS");
  if (got != bytes) return gate::Status::Failed(gate::kInputPastEnd, "cannot read", "MSGHDR.BBS", "it shrank while being read");
  return gate::Status();
}

std::optional<std::string> HudsonBase::Text(const HudsonHeader& header) const {
  // Rounded down, so a partial block at the end of the file belongs to no message.
  const uint64_t blocksInFile = textLength_ / hudson::kBlockLength;
  // Summed in 64 bits: block 65535 with a count of 10 ends at 65545 instead of wrapping to a low
  // block.
  const uint64_t first = header.firstBlock, end = first + header.blockCount;
  if (end > blocksInFile) return std::nullopt;
  const uint64_t windowEnd = windowFirst_ + window_.size() / hudson::kBlockLength;
  if (first < windowFirst_ || end > windowEnd) {
    // At least 256 blocks, more for a longer message, but never past the last whole block. In a
    // file of 1000 blocks, a message of 3 at block 990 loads 990 to 999, and one starting at 993
    // then needs no read.
    const uint64_t blocks = std::min(blocksInFile - first, std::max<uint64_t>(kBlocksPerRead, end - first));
    window_.resize(static_cast<size_t>(blocks * hudson::kBlockLength));
    size_t got = 0;
    if (gate::PreadFull(textFd_.get(), first * hudson::kBlockLength, window_.data(), window_.size(), got) != 0 ||
        got != window_.size()) {
      // An empty window covers no blocks, so a later call cannot take text from a failed read.
      window_.clear();
      return std::nullopt;
    }
    windowFirst_ = first;
  }
  std::string text;
  for (uint64_t block = first; block < end; ++block) {
    const uint8_t* at = window_.data() + (block - windowFirst_) * hudson::kBlockLength;
    // The length byte cannot pass the 255 characters of the block.
    text.append(reinterpret_cast<const char*>(at + 1), at[0]);
  }
  return text;
}

// Handles one run of neighbours at a time: records 4, 5, 6, 9 make two, 4 to 6 and 9 alone. An
// error leaves the earlier runs written; repeating the call is harmless, as it sets or clears the
// same bit again.
int HudsonBase::MarkMoved(std::span<const uint64_t> records, bool moved) {
  std::vector<uint8_t> run;
  for (size_t first = 0; first < records.size();) {
    size_t last = first;
    // The cap keeps the buffer to 512 headers however long the run is.
    while (last + 1 < records.size() && records[last + 1] == records[last] + 1 &&
           last + 1 - first < kHeadersPerRead) {
      ++last;
    }
    const uint64_t offset = records[first] * hudson::kHeaderLength;
    run.resize((last - first + 1) * hudson::kHeaderLength);
    size_t got = 0;
    if (const int err = gate::PreadFull(headerFd_.get(), offset, run.data(), run.size(), got)) return err;
    // A short read sets no errno, so the missing records are reported as EIO.
    if (got != run.size()) return EIO;
    // Steps from one attribute byte to the next; the other bytes go back as they were just read.
    for (size_t at = hudson::kHdrMsgAttr; at < run.size(); at += hudson::kHeaderLength) {
      run[at] = static_cast<uint8_t>(moved ? run[at] & ~hudson::kAttrUnmovedEcho
                                           : run[at] | hudson::kAttrUnmovedEcho);
    }
    if (const int err = gate::PwriteAll(headerFd_.get(), offset, run.data(), run.size())) return err;
    first = last + 1;
  }
  return 0;
}


}  // namespace scan

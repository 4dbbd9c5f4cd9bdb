/*
 * Reads message headers and texts from a pair of files and clears one flag bit in place. Open
 * hands both descriptors to a HudsonBase, which owns and closes them. A header returned by Headers
 * is the key for later calls: its block range serves Text, its record number ClearUnmoved. Reads
 * and writes give explicit offsets, so no call depends on a file position left by another. Sync
 * belongs after the last ClearUnmoved.
 */
#include "hudson_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "dir_names.h"
#include "le.h"

namespace scan {
namespace {

std::string LengthPrefixed(const uint8_t* field, size_t width) {
  const size_t used = std::min<size_t>(field[0], width);
  return std::string(reinterpret_cast<const char*>(field + 1), used);
}

// pread may deliver less than asked, so the loop runs until length is used up; reaching the end of
// the file first counts as failure. A length of 0 succeeds without reading.
bool ReadAt(int fd, uint8_t* buffer, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t got = pread(fd, buffer, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    buffer += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

uint64_t FileLength(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int OpenBaseFile(const std::string& dir, const char* name, std::string& why) {
  const auto path = FindIgnoringCase(dir, name);
  if (!path) {
    why = std::string(name) + " not found in " + dir;
    return -1;
  }
  const int fd = open(path->c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) why = "cannot open " + *path + ": " + std::strerror(errno);
  return fd;
}

}  // namespace

HudsonHeader ParseHeader(std::span<const uint8_t, kHeaderLength> bytes, uint64_t record) {
  const uint8_t* p = bytes.data();
  HudsonHeader h;
  h.record = record;
  h.number = gate::GetU16(p + 0);
  h.firstBlock = gate::GetU16(p + 8);
  h.blockCount = gate::GetU16(p + 10);
  h.cost = gate::GetU16(p + 22);
  h.attribute = p[kAttributeOffset];
  h.board = p[26];
  // Each string begins where the one before ends: 27 + 1 + 5 is 33, and so on to the subject,
  // whose 114 + 1 + 72 is 187, the whole record.
  h.time = LengthPrefixed(p + 27, 5);
  h.date = LengthPrefixed(p + 33, 8);
  h.to = LengthPrefixed(p + 42, 35);
  h.from = LengthPrefixed(p + 78, 35);
  h.subject = LengthPrefixed(p + 114, 72);
  return h;
}

std::string TextOfBlocks(std::span<const uint8_t> blocks) {
  std::string text;
  for (size_t at = 0; at + kBlockLength <= blocks.size(); at += kBlockLength) {
    // A length byte is at most 255, so the copy stays inside its 256-byte block. Two blocks with
    // lengths 255 and 10 give 265 characters.
    text.append(reinterpret_cast<const char*>(blocks.data() + at + 1), blocks[at]);
  }
  return text;
}

std::optional<HudsonBase> HudsonBase::Open(const std::string& dir, std::string& why) {
  const int headerFd = OpenBaseFile(dir, "MSGHDR.BBS", why);
  if (headerFd < 0) return std::nullopt;
  const int textFd = OpenBaseFile(dir, "MSGTXT.BBS", why);
  if (textFd < 0) {
    // No HudsonBase owns this descriptor yet, so no destructor would close it.
    close(headerFd);
    return std::nullopt;
  }
  return HudsonBase(headerFd, textFd);
}

// The source is left with -1, which its destructor skips; otherwise both objects would close the
// same descriptors.
HudsonBase::HudsonBase(HudsonBase&& other) noexcept
    : headerFd_(std::exchange(other.headerFd_, -1)), textFd_(std::exchange(other.textFd_, -1)) {}

HudsonBase::~HudsonBase() {
  if (headerFd_ >= 0) close(headerFd_);
  if (textFd_ >= 0) close(textFd_);
}

std::vector<HudsonHeader> HudsonBase::Headers(uint64_t& trailingBytes) const {
  const uint64_t length = FileLength(headerFd_);
  trailingBytes = length % kHeaderLength;
  std::vector<HudsonHeader> headers;
  uint8_t record[kHeaderLength];
  for (uint64_t i = 0; i < length / kHeaderLength; ++i) {
    if (!ReadAt(headerFd_, record, kHeaderLength, i * kHeaderLength)) break;
    // The index i becomes the record number from which ClearUnmoved works out its offset.
    headers.push_back(ParseHeader(std::span<const uint8_t, kHeaderLength>(record), i));
  }
  return headers;
}

std::optional<std::string> HudsonBase::Text(const HudsonHeader& header) const {
  const uint64_t blocksInFile = FileLength(textFd_) / kBlockLength;
  // First block 3 with a count of 2 needs blocks 3 and 4, so at least 5 whole blocks in the file.
  // A count of 0 can pass and gives an empty text.
  if (uint64_t{header.firstBlock} + header.blockCount > blocksInFile) return std::nullopt;
  std::vector<uint8_t> blocks(size_t{header.blockCount} * kBlockLength);
  if (!ReadAt(textFd_, blocks.data(), blocks.size(), uint64_t{header.firstBlock} * kBlockLength)) {
    return std::nullopt;
  }
  return TextOfBlocks(blocks);
}

bool HudsonBase::ClearUnmoved(const HudsonHeader& header) {
  // Record 2 has its attribute byte at 2 * 187 + 24 = 398. The byte is read again rather than
  // taken from header, so other bits changed since Headers ran are kept: 0x28 becomes 0x08.
  const uint64_t offset = header.record * kHeaderLength + kAttributeOffset;
  uint8_t attribute = 0;
  if (!ReadAt(headerFd_, &attribute, 1, offset)) return false;
  attribute = static_cast<uint8_t>(attribute & ~kUnmovedEcho);
  return pwrite(headerFd_, &attribute, 1, static_cast<off_t>(offset)) == 1;
}

bool HudsonBase::Sync() { return fsync(headerFd_) == 0; }

}  // namespace scan

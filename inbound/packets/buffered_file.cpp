/*
 * Serves forward reads of a regular file from two 64 KiB buffers, each filled at an explicit file
 * offset. Read loops over Peek and Skip; once the position leaves the newer piece, Peek turns to
 * PeekElsewhere, which tries the older piece before reading over it.
 */
#include "inbound/packets/buffered_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/fd_io.h"
#include "common/regular_file.h"

namespace gate::rx {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

BufferedFile::BufferedFile(UniqueFd fd) : fd_(std::move(fd)) {}

// What is moved from reads as empty: no file, nothing buffered.
BufferedFile::BufferedFile(BufferedFile&& other) noexcept { *this = std::move(other); }

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    for (size_t i = 0; i < 2; ++i) {
      pieces_[i].bytes = std::move(other.pieces_[i].bytes);
      pieces_[i].start = other.pieces_[i].start;
      // The moved vector leaves no bytes behind, so a length kept here would let Peek hand out
      // memory that is gone.
      pieces_[i].length = std::exchange(other.pieces_[i].length, 0);
    }
    newer_ = other.newer_;
    pos_ = other.pos_;
    failed_ = other.failed_;
  }
  return *this;
}

std::optional<BufferedFile> BufferedFile::Open(const std::string& path) {
  OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (!opened.ok()) return std::nullopt;
  return BufferedFile(std::move(opened.fd));
}

bool BufferedFile::Stat(struct stat& st) const { return fd_ && ::fstat(fd_.get(), &st) == 0; }

std::span<const uint8_t> BufferedFile::PeekElsewhere() {
  // With pieces at 0 and 65536, a seek to 65000 gets 536 bytes here; newer_ stays, so reading on
  // from 65536 finds the other piece still buffered.
  if (const Piece& older = pieces_[1 - newer_];
      pos_ >= older.start && pos_ < older.start + static_cast<int64_t>(older.length)) {
    const size_t at = static_cast<size_t>(pos_ - older.start);
    return {older.bytes.data() + at, older.length - at};
  }
  if (!fd_ || failed_) return {};
  Piece& piece = pieces_[1 - newer_];
  if (piece.bytes.empty()) piece.bytes.resize(kBufferSize);
  // The buffer is about to be overwritten, so its old range must stop matching even if the read
  // fails.
  piece.length = 0;
  size_t got = 0;
  const int err = PreadFull(fd_.get(), static_cast<uint64_t>(pos_), piece.bytes.data(), piece.bytes.size(), got);
  // The bytes read before a failure are still handed out; the failure
  // stands once nothing more can be read, and then nothing buffered is.
  if (err != 0 && got == 0) {
    failed_ = true;
    pieces_[newer_].length = 0;
    return {};
  }
  newer_ = 1 - newer_;
  piece.start = pos_;
  piece.length = got;
  return {piece.bytes.data(), piece.length};
}

size_t BufferedFile::Read(std::span<uint8_t> out) {
  size_t got = 0;
  while (got < out.size()) {
    auto bytes = Peek();
    if (bytes.empty()) break;
    // A request may span pieces: 34 bytes with 10 left copies 10, then 24 in the next round.
    size_t n = std::min(bytes.size(), out.size() - got);
    std::memcpy(out.data() + got, bytes.data(), n);
    Skip(n);
    got += n;
  }
  return got;
}

}  // namespace gate::rx

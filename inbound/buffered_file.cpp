/*
 * Serves reads at any offset from one 64 KiB window of the file. Seek and Skip only move pos_;
 * Peek compares pos_ with the window and reads the file again, from pos_ on, when it lies outside.
 * Read is a loop of Peek and Skip, so both share the window and the failure flag.
 */
#include "buffered_file.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "fd_io.h"
#include "regular_file.h"

namespace gate::rx {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

BufferedFile::BufferedFile(UniqueFd fd) : fd_(std::move(fd)), buffer_(kBufferSize) {}

// What is moved from reads as empty: no file, nothing buffered.
BufferedFile::BufferedFile(BufferedFile&& other) noexcept { *this = std::move(other); }

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    fd_ = std::move(other.fd_);
    buffer_ = std::move(other.buffer_);
    bufferStart_ = other.bufferStart_;
    // The vector has left other, so its length must go to 0 too; otherwise Peek there would point
    // into a buffer it no longer has.
    bufferLength_ = std::exchange(other.bufferLength_, 0);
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

std::span<const uint8_t> BufferedFile::Peek() {
  // With a window of 65536 bytes from 0, pos_ 65530 yields the last 6; pos_ 65536 falls through to
  // a new read.
  if (pos_ >= bufferStart_ && pos_ < bufferStart_ + static_cast<int64_t>(bufferLength_)) {
    size_t at = static_cast<size_t>(pos_ - bufferStart_);
    return {buffer_.data() + at, bufferLength_ - at};
  }
  bufferLength_ = 0;
  if (!fd_ || failed_) return {};
  size_t got = 0;
  const int err = PreadFull(fd_.get(), static_cast<uint64_t>(pos_), buffer_.data(), buffer_.size(), got);
  // The bytes read before a failure are still handed out; the failure
  // stands once nothing more can be read.
  if (err != 0 && got == 0) {
    failed_ = true;
    return {};
  }
  bufferStart_ = pos_;
  bufferLength_ = got;
  return {buffer_.data(), bufferLength_};
}

size_t BufferedFile::Read(std::span<uint8_t> out) {
  size_t got = 0;
  // Bytes that straddle the window's end take two rounds.
  while (got < out.size()) {
    auto bytes = Peek();
    if (bytes.empty()) break;
    size_t n = std::min(bytes.size(), out.size() - got);
    std::memcpy(out.data() + got, bytes.data(), n);
    Skip(n);
    got += n;
  }
  return got;
}

}  // namespace gate::rx

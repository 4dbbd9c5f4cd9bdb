/*
 * Reads CR LF lines from a descriptor and writes bytes to one, each through a 64 KiB buffer. The
 * reader refills only when its buffer is used up or ends in a CR. The writer remembers its first
 * failure, which Close reports, so Close must come last.
 */
#include "text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fd_io.h"

namespace gate::rx {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

LineReader::LineReader(int fd, size_t maxLength) : fd_(fd), maxLength_(maxLength), buffer_(kBufferSize) {}

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

int LineReader::OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

bool LineReader::Fill() {
  if (eof_) return false;
  // Keep an unconsumed CR: it may be the first half of a CR LF.
  size_t keep = end_ - start_;
  // At most one byte is kept, so the read below always has room; a zero-length read would look
  // like the end.
  std::memmove(buffer_.data(), buffer_.data() + start_, keep);
  start_ = 0;
  end_ = keep;
  ssize_t n;
  do {
    n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    failed_ = n < 0;
    eof_ = true;
    return false;
  }
  end_ += static_cast<size_t>(n);
  return true;
}

bool LineReader::Next(std::string& line, bool& cut) {
  line.clear();
  cut = false;
  lineEnded_ = false;
  // Past maxLength_ bytes are dropped but still consumed, so the next call starts on the next
  // line.
  auto take = [&](const char* bytes, size_t n) {
    size_t room = maxLength_ - line.size();
    if (n > room) {
      cut = true;
      n = room;
    }
    line.append(bytes, n);
  };
  bool any = false;
  for (;;) {
    // A last line without CR LF still returns true, with lineEnded_ left false.
    if (start_ == end_ && !Fill()) return any;
    any = true;
    const char* from = buffer_.data() + start_;
    size_t available = end_ - start_;
    const char* cr = static_cast<const char*>(std::memchr(from, '\r', available));
    if (!cr) {
      take(from, available);
      start_ = end_;
      continue;
    }
    size_t n = static_cast<size_t>(cr - from);
    take(from, n);
    start_ += n;
    // Fill moves the CR to index 0, so the rescan finds it with n = 0 and appends nothing twice.
    if (start_ + 1 == end_ && Fill()) continue;  // see what follows the CR
    if (start_ + 1 < end_ && buffer_[start_ + 1] == '\n') {
      start_ += 2;
      lineEnded_ = true;
      return true;
    }
    take("\r", 1);  // a bare CR is part of the line
    ++start_;
  }
}

BufferedWriter::BufferedWriter(int fd) : fd_(fd), buffer_(kBufferSize) {
  failed_ = fd_ < 0;
}

BufferedWriter::~BufferedWriter() {
  // Bytes still buffered are dropped here; only Close drains them.
  if (fd_ >= 0) ::close(fd_);
}

int BufferedWriter::OpenTruncated(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

void BufferedWriter::Drain() {
  if (!failed_ && WriteAll(fd_, buffer_.data(), used_) != 0) failed_ = true;
  used_ = 0;
}

void BufferedWriter::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && !failed_) {
    size_t n = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes = bytes.subspan(n);
    // Draining when full keeps n above zero on the next turn.
    if (used_ == buffer_.size()) Drain();
  }
}

void BufferedWriter::Write(std::string_view text) {
  Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool BufferedWriter::Close() {
  if (fd_ < 0) return false;
  Drain();
  if (::close(fd_) != 0) failed_ = true;
  // Keeps the destructor from closing the descriptor again.
  fd_ = -1;
  return !failed_;
}

}  // namespace gate::rx

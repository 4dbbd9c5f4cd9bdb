/*
 * Collects a file's bytes in a 64 KiB buffer and writes them out whenever it fills and once more
 * at close, one lasting failure flag deciding the result.
 */
#include "inbound/items/buffered_writer.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/door_file.h"
#include "common/fd_io.h"

namespace gate::rx {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

BufferedWriter::BufferedWriter(UniqueFd fd) : fd_(std::move(fd)), buffer_(kBufferSize) {
  failed_ = !fd_;
}

UniqueFd BufferedWriter::OpenNew(const std::string& path) {
  return OpenDoorFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666).fd;
}

void BufferedWriter::Drain() {
  if (!failed_ && WriteAll(fd_.get(), buffer_.data(), used_) != 0) failed_ = true;
  used_ = 0;
}

void BufferedWriter::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty() && !failed_) {
    // Never 0, as a full buffer is drained in the round that filled it: 100 KiB into an empty
    // buffer goes as 64, then 36.
    size_t n = std::min(bytes.size(), buffer_.size() - used_);
    std::memcpy(buffer_.data() + used_, bytes.data(), n);
    used_ += n;
    bytes = bytes.subspan(n);
    if (used_ == buffer_.size()) Drain();
  }
}

bool BufferedWriter::Close() {
  if (!fd_) return false;
  Drain();
  // Closing can itself report a failed write, so its result counts too.
  if (fd_.Close() != 0) failed_ = true;
  return !failed_;
}

}  // namespace gate::rx

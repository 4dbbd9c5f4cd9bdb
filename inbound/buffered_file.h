// Positioned, buffered reads of a file that is read mostly forward (a
// packet, "post.dat"): one read per 64 KiB instead of one per field.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace gate::rx {

// Positioned, buffered reads of an open file. Past the end of the file, or
// after a read that failed, there is nothing more to read.
class BufferedFile {
 public:
  BufferedFile() = default;  // no file: reads as empty
  BufferedFile(BufferedFile&& other) noexcept;
  BufferedFile& operator=(BufferedFile&& other) noexcept;

  // Opens an existing regular file for reading, never waiting on what
  // stands at the name; nothing for anything else (a FIFO, a folder).
  static std::optional<BufferedFile> Open(const std::string& path);

  int64_t Tell() const { return pos_; }  // 0-based
  void Seek(int64_t offset) { pos_ = offset; }
  // The bytes that follow the position, as many as the buffer holds; empty
  // at the end of the file. Does not move the position.
  std::span<const uint8_t> Peek();
  void Skip(size_t n) { pos_ += static_cast<int64_t>(n); }
  // Copies the bytes that follow into out and moves past them; fewer than
  // out holds at the end of the file.
  size_t Read(std::span<uint8_t> out);
  // A read failed (not merely reached the end).
  bool failed() const { return failed_; }
  // The open file's status (fstat); false when there is no file or it fails.
  bool Stat(struct stat& st) const;

 private:
  explicit BufferedFile(UniqueFd fd);

  UniqueFd fd_;
  std::vector<uint8_t> buffer_;
  int64_t bufferStart_ = 0;
  size_t bufferLength_ = 0;
  int64_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace gate::rx

// Positioned, buffered reads of a file that is read mostly forward (a
// packet, "post.dat"): one read per 64 KiB instead of one per field. The
// last two pieces read stay buffered, so going back to the start of a
// message's text that began in the piece before costs no read.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/unique_fd.h"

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
  std::span<const uint8_t> Peek() {
    const Piece& piece = pieces_[newer_];
    if (pos_ >= piece.start && pos_ < piece.start + static_cast<int64_t>(piece.length)) {
      const size_t at = static_cast<size_t>(pos_ - piece.start);
      return {piece.bytes.data() + at, piece.length - at};
    }
    return PeekElsewhere();
  }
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
  // Peek beyond the piece read last: the one before, or a new read.
  std::span<const uint8_t> PeekElsewhere();

  // One piece of the file and where it lies; its buffer is made on first use.
  struct Piece {
    std::vector<uint8_t> bytes;
    int64_t start = 0;
    size_t length = 0;
  };

  UniqueFd fd_;
  Piece pieces_[2];
  size_t newer_ = 0;  // the piece read last; the other is the one replaced next
  int64_t pos_ = 0;
  bool failed_ = false;
};

}  // namespace gate::rx

// Buffered writing of a file rxgate makes (a kept net message): output
// collected in one buffer instead of a write per decoded line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gate::rx {

// Writes a file through a buffer. Any failure is remembered and reported
// by Close; nothing more is written after it.
class BufferedWriter {
 public:
  explicit BufferedWriter(int fd);
  ~BufferedWriter();
  BufferedWriter(const BufferedWriter&) = delete;
  BufferedWriter& operator=(const BufferedWriter&) = delete;

  // Creates a file that must not exist yet (nothing is ever written into
  // a file that was there); -1 when that fails.
  static int OpenNew(const std::string& path);

  void Write(std::span<const uint8_t> bytes);
  // Writes what is buffered and closes; true when every byte reached the
  // file.
  bool Close();

 private:
  void Drain();

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace gate::rx

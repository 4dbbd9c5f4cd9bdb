// Buffered writing of a file rxgate makes (a net message's .PEP): output
// collected in one buffer instead of a write per decoded line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/unique_fd.h"

namespace gate::rx {

// Writes a file through a buffer. Any failure is remembered and reported
// by Close; nothing more is written after it.
class BufferedWriter {
 public:
  // Writes into fd; one that holds no file fails at once.
  explicit BufferedWriter(UniqueFd fd);

  // Creates a file that must not exist yet (nothing is ever written into
  // a file that was there, nor through a link), with the door folder's
  // group where it is shared; holds nothing when that fails.
  static UniqueFd OpenNew(const std::string& path);

  void Write(std::span<const uint8_t> bytes);
  // Writes what is buffered and closes; true when every byte reached the
  // file.
  bool Close();

 private:
  void Drain();

  UniqueFd fd_;
  std::vector<uint8_t> buffer_;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace gate::rx

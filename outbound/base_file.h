// One file of the Hudson base during a posting, with what it held before,
// so that a failed posting can put it back. A posting writes each file
// once, at one offset; only the bytes that write covers are saved, so
// saving and putting back cost the same however large the file is. What
// is saved also goes into the undo record, for a posting that is cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hudson_undo.h"
#include "unique_fd.h"

namespace gate::tx {

class BaseFile {
 public:
  const std::string& path() const { return path_; }
  // The length Open() found.
  uint64_t length() const { return oldLength_; }

  // Opens the file at path when it exists and notes its length; a missing
  // file counts as empty and is created only when written.
  void Open(std::string path);

  // Fills bytes from offset; what lies past the file's end reads as zero.
  void ReadAt(uint64_t offset, std::span<uint8_t> bytes) const;

  // Saves the old bytes that a write of length bytes at offset will cover.
  void SaveOldBytes(uint64_t offset, size_t length);

  // What the undo record holds of this file: what SaveOldBytes() saved.
  hudson::UndoEntry Undo() const;

  // The write SaveOldBytes() was told of. Throws GateFailure with errno's
  // number; Restore() then undoes what got written.
  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);

  // Puts the file back as Open() found it: removes it when this posting
  // created it, else writes back the saved bytes and cuts it to its old
  // length. False when that did not succeed.
  bool Restore() noexcept;

 private:
  std::string path_;
  UniqueFd fd_;
  uint64_t oldLength_ = 0;
  bool created_ = false;
  bool touched_ = false;
  uint64_t writeEnd_ = 0;
  uint64_t savedOffset_ = 0;
  std::vector<uint8_t> saved_;
};

}  // namespace gate::tx

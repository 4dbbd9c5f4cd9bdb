// The Hudson base during one posting: its five files, with what each held
// before, so that a failed posting can put the base back. A posting writes
// each file once, at one offset; only the bytes that write covers are
// saved, so saving and putting back cost the same however large the file
// is. What is saved also goes into the undo record, for a posting that is
// cut short.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hudson_format.h"
#include "hudson_undo.h"
#include "unique_fd.h"

namespace gate::tx {

// One file of the base.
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

// The five files, opened in the order of hudson::kBaseFiles, and the
// counters MSGINFO.BBS held then. Throws GateFailure.
class PostingBase {
 public:
  explicit PostingBase(const std::string& dir);
  PostingBase(const PostingBase&) = delete;
  PostingBase& operator=(const PostingBase&) = delete;

  const std::string& dir() const { return dir_; }
  const hudson::MsgInfo& counters() const { return counters_; }
  const std::array<BaseFile, hudson::kBaseFiles.size()>& files() const { return files_; }
  BaseFile& info() { return files_[IndexOf(hudson::kInfoFile)]; }
  BaseFile& text() { return files_[IndexOf(hudson::kTextFile)]; }
  BaseFile& header() { return files_[IndexOf(hudson::kHeaderFile)]; }
  BaseFile& toIndex() { return files_[IndexOf(hudson::kToIndexFile)]; }
  BaseFile& index() { return files_[IndexOf(hudson::kIndexFile)]; }

  // What each file saved of its old bytes, for the undo record.
  hudson::UndoRecord Undo() const;

  // Writes to one of the files, noting the order they are first written in.
  void Write(BaseFile& file, uint64_t offset, std::span<const uint8_t> bytes);

  // Puts back every file written, the last one written first: the counters
  // before the message they count. The paths of the files that could not
  // be put back, each after a blank; empty when the base is as it was.
  std::string PutBack();

 private:
  static constexpr size_t IndexOf(std::string_view name) {
    return static_cast<size_t>(std::find(hudson::kBaseFiles.begin(), hudson::kBaseFiles.end(), name) -
                               hudson::kBaseFiles.begin());
  }

  std::string dir_;
  std::array<BaseFile, hudson::kBaseFiles.size()> files_;
  hudson::MsgInfo counters_;
  std::vector<BaseFile*> written_;
};

}  // namespace gate::tx

// The Hudson base while a batch of postings writes it: its five files,
// opened once for the batch, with what each held before, so that a batch
// that fails or is cut short can be put back. Every write goes through the
// run's DiskCommit, whose syncs decide what a power cut leaves.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/disk_commit.h"
#include "common/hudson_format.h"
#include "outbound/posting/hudson_undo.h"
#include "common/unique_fd.h"

namespace gate::tx {

// One file of the base.
class BaseFile {
 public:
  const std::string& path() const { return path_; }
  bool existed() const { return existed_; }
  // Its length as the batch has made it so far.
  uint64_t length() const { return length_; }

  // Opens the file at path when it exists and notes its length; a missing
  // file counts as empty. A FIFO, a folder or a device in its place is
  // refused (GateFailure) without being waited on.
  void Open(std::string path);

  // Fills bytes from offset with what the file held when opened; what lies
  // past its end reads as zero.
  void ReadAt(uint64_t offset, std::span<uint8_t> bytes) const;

  // What the file held before the batch, for the batch's record: the old
  // bytes from firstWrite on (up to coverEnd), which the batch may cover.
  hudson::FileBefore Before(uint64_t firstWrite, uint64_t coverEnd = UINT64_MAX) const;

  // Makes the file (empty) when it is missing.
  void Create();

  // Throws GateFailure with errno's number.
  void WriteAt(DiskCommit& disk, uint64_t offset, std::span<const uint8_t> bytes);
  // Syncs what WriteAt wrote in place, its data alone, through the
  // descriptor that wrote it. Throws GateFailure.
  void SyncData(DiskCommit& disk);

 private:
  std::string path_;
  UniqueFd fd_;
  bool existed_ = false;
  uint64_t oldLength_ = 0;
  uint64_t length_ = 0;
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
  std::array<BaseFile, hudson::kBaseFiles.size()>& files() { return files_; }
  const std::array<BaseFile, hudson::kBaseFiles.size()>& files() const { return files_; }
  BaseFile& info() { return files_[hudson::FileIndex(hudson::kInfoFile)]; }
  BaseFile& text() { return files_[hudson::FileIndex(hudson::kTextFile)]; }
  BaseFile& header() { return files_[hudson::FileIndex(hudson::kHeaderFile)]; }
  BaseFile& toIndex() { return files_[hudson::FileIndex(hudson::kToIndexFile)]; }
  BaseFile& index() { return files_[hudson::FileIndex(hudson::kIndexFile)]; }

 private:
  std::string dir_;
  std::array<BaseFile, hudson::kBaseFiles.size()> files_;
  hudson::MsgInfo counters_;
};

}  // namespace gate::tx

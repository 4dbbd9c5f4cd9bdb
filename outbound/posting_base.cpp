/*
 * Saves the bytes a posting is about to cover, writes over them, and can put them back. Each file
 * goes through Open, then SaveOldBytes, then PostingBase::Write, which notes the file so that
 * PutBack can find it. Restore works from the saved range and the old length, so a write outside
 * the announced range would not be fully undone.
 */
#include "posting_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos_names.h"
#include "failure.h"
#include "fd_io.h"

namespace gate::tx {

void BaseFile::Open(std::string path) {
  path_ = std::move(path);
  fd_.reset(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd_) {
    if (errno == ENOENT) return;
    throw GateFailure::FromErrno(errno, "open", path_);
  }
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) throw GateFailure::FromErrno(errno, "open", path_);
  if (!S_ISREG(st.st_mode)) throw GateFailure(kPathFileAccessError, "open", path_);
  oldLength_ = static_cast<uint64_t>(st.st_size);
}

void BaseFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) const {
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  // oldLength_ stays 0 for a file created later by WriteAt, so that file keeps reading as zeros
  // here.
  if (!fd_ || offset >= oldLength_) return;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), oldLength_ - offset));
  // A file shortened under us leaves the rest zero.
  size_t got = 0;
  if (int err = PreadFull(fd_.get(), offset, bytes.data(), want, got)) {
    throw GateFailure::FromErrno(err, "read", path_);
  }
}

void BaseFile::SaveOldBytes(uint64_t offset, size_t length) {
  // Set ahead of the early return, because a pure append saves no bytes but still has an end to
  // record.
  writeEnd_ = offset + length;
  if (!fd_ || offset >= oldLength_) return;
  // With an old length of 1000, 100 bytes at 950 save 50 and put writeEnd_ at 1050.
  saved_.resize(static_cast<size_t>(std::min<uint64_t>(length, oldLength_ - offset)));
  savedOffset_ = offset;
  ReadAt(offset, saved_);
}

hudson::UndoEntry BaseFile::Undo() const {
  // Take this before the first write: WriteAt opens a missing file, after which it would count as
  // having existed.
  return {.existed = fd_.valid(), .oldLength = oldLength_, .writeEnd = writeEnd_, .savedOffset = savedOffset_,
          .saved = saved_};
}

void BaseFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!fd_) {
    fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd_) throw GateFailure::FromErrno(errno, "create", path_);
    created_ = true;
  }
  // Set before writing, so that a write failing halfway is undone too.
  touched_ = true;
  if (int err = PwriteAll(fd_.get(), offset, bytes.data(), bytes.size())) {
    throw GateFailure::FromErrno(err, "write", path_);
  }
}

bool BaseFile::Restore() noexcept {
  if (!touched_) return true;
  if (created_) return ::unlink(path_.c_str()) == 0;
  // After a pure append nothing was saved, and the cut to the old length alone undoes it.
  return PwriteAll(fd_.get(), savedOffset_, saved_.data(), saved_.size()) == 0 &&
         ::ftruncate(fd_.get(), static_cast<off_t>(oldLength_)) == 0;
}

PostingBase::PostingBase(const std::string& dir) : dir_(dir) {
  for (size_t i = 0; i < hudson::kBaseFiles.size(); ++i) files_[i].Open(ResolveName(dir, hudson::kBaseFiles[i]));
  std::array<uint8_t, hudson::kInfoLength> bytes;
  info().ReadAt(0, bytes);
  counters_ = hudson::DecodeMsgInfo(bytes);
  // Write notes a file at most once, so this room suffices and noting one never has to allocate.
  written_.reserve(files_.size());
}

hudson::UndoRecord PostingBase::Undo() const {
  hudson::UndoRecord record;
  for (size_t i = 0; i < files_.size(); ++i) record[i] = files_[i].Undo();
  return record;
}

void PostingBase::Write(BaseFile& file, uint64_t offset, std::span<const uint8_t> bytes) {
  // Noted before the write, so that PutBack also covers a file whose write throws.
  if (std::find(written_.begin(), written_.end(), &file) == written_.end()) written_.push_back(&file);
  file.WriteAt(offset, bytes);
}

std::string PostingBase::PutBack() {
  std::string notRestored;
  for (auto file = written_.rbegin(); file != written_.rend(); ++file) {
    // A failure is collected and the loop goes on, so the remaining files still get their turn.
    if (!(*file)->Restore()) notRestored += " " + (*file)->path();
  }
  return notRestored;
}

}  // namespace gate::tx

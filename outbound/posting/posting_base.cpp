/*
 * Opens the files of a message base, reads what they held before the batch and writes to them
 * through a DiskCommit. Open fixes the old length, which bounds ReadAt and Before; WriteAt moves
 * only the running length. ReadAt reads the live file, so Before has to be taken ahead of the
 * write that covers those bytes.
 */
#include "outbound/posting/posting_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/dos_names.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/regular_file.h"

namespace gate::tx {

void BaseFile::Open(std::string path) {
  path_ = std::move(path);
  OpenedFile opened = OpenRegularFile(path_, O_RDWR | O_NOFOLLOW);
  if (!opened.ok()) {
    // The descriptor stays empty and both lengths stay 0; path_ is already set for a later Create.
    if (opened.notRegular.empty() && opened.err == ENOENT) return;
    if (!opened.notRegular.empty()) {
      throw GateFailure(kPathFileAccessError, "open", path_, opened.Why() + ", not a file of a message base");
    }
    throw GateFailure::FromErrno(opened.err, "open", path_);
  }
  struct stat st {};
  if (::fstat(opened.fd.get(), &st) != 0) throw GateFailure::FromErrno(errno, "open", path_);
  fd_ = std::move(opened.fd);
  existed_ = true;
  oldLength_ = length_ = static_cast<uint64_t>(st.st_size);
}

void BaseFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) const {
  std::fill(bytes.begin(), bytes.end(), uint8_t{0});
  if (!existed_ || offset >= oldLength_) return;
  // With an old length of 100, 32 bytes asked for at 90 read 10 and leave 22 zero.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), oldLength_ - offset));
  // A file shortened under us leaves the rest zero.
  size_t got = 0;
  if (int err = PreadFull(fd_.get(), offset, bytes.data(), want, got)) {
    throw GateFailure::FromErrno(err, "read", path_);
  }
}

hudson::FileBefore BaseFile::Before(uint64_t firstWrite, uint64_t coverEnd) const {
  hudson::FileBefore before{.existed = existed_, .oldLength = oldLength_, .firstWrite = firstWrite, .saved = {}};
  const uint64_t end = std::min(oldLength_, coverEnd);
  // Also keeps the unsigned subtraction from wrapping. With an old length of 1000, a first write
  // at 900 saves 100 bytes, and one at 1000 saves none.
  if (firstWrite < end) {
    before.saved.resize(static_cast<size_t>(end - firstWrite));
    ReadAt(firstWrite, before.saved);
  }
  return before;
}

void BaseFile::Create() {
  if (fd_) return;
  // O_EXCL makes this fail if the name has appeared since Open. existed_ stays false, so ReadAt
  // still yields zeros.
  fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd_) throw GateFailure::FromErrno(errno, "create", path_);
}

void BaseFile::WriteAt(DiskCommit& disk, uint64_t offset, std::span<const uint8_t> bytes) {
  if (!fd_) Create();
  if (const Status failed = disk.WriteAt(fd_.get(), path_, offset, bytes.data(), bytes.size()); !failed.ok()) {
    throw failed.ToFailure();
  }
  // Overwriting inside the file never shrinks it: at length 500, 20 bytes at 100 leave 500, and at
  // 490 make 510.
  length_ = std::max(length_, offset + bytes.size());
}

void BaseFile::SyncData(DiskCommit& disk) {
  if (const Status failed = disk.SyncFdData(fd_.get(), path_); !failed.ok()) throw failed.ToFailure();
}

PostingBase::PostingBase(const std::string& dir) : dir_(dir) {
  for (size_t i = 0; i < hudson::kBaseFiles.size(); ++i) files_[i].Open(ResolveName(dir, hudson::kBaseFiles[i]));
  std::array<uint8_t, hudson::kInfoLength> bytes;
  // A missing or short file still fills the whole array, with zeros, before it is decoded.
  info().ReadAt(0, bytes);
  counters_ = hudson::DecodeMsgInfo(bytes);
}

}  // namespace gate::tx

/*
 * Opens, reads, writes, closes and removes files, turning the error codes of those calls into a
 * GateFailure. File owns its descriptor and keeps the name for the failure text. MadeFiles does
 * not throw: its destructor unlinks whatever names are still listed and ignores the outcome.
 */
#include "outbound/items/tx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/door_file.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/regular_file.h"

namespace gate::tx {

namespace {

// A FIFO or a device in a file's place would hold the run: it is named
// for what it is instead.
UniqueFd OpenRegularOrThrow(const std::string& name, int flags) {
  OpenedFile opened = OpenRegularFile(name, flags);
  if (opened.ok()) return std::move(opened.fd);
  if (!opened.notRegular.empty()) {
    throw GateFailure(kPathFileAccessError, "open", name, opened.Why() + ", not a file");
  }
  throw GateFailure::FromErrno(opened.err, "open", name);
}

}  // namespace

File File::OpenForReading(const std::string& name) { return File(OpenRegularOrThrow(name, O_RDONLY), name); }

File File::CreateNew(const std::string& name) {
  // O_EXCL makes the open fail when the name exists, so the check and the creation are one step.
  OpenedFile made = OpenDoorFile(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (!made.ok()) throw GateFailure::FromErrno(made.err, "create", name);
  return File(std::move(made.fd), name);
}

uint64_t File::Length() const { return static_cast<uint64_t>(Status().st_size); }

struct stat File::Status() const {
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) throw GateFailure::FromErrno(errno, "read", name_);
  return st;
}

void File::ReadAt(uint64_t offset, uint8_t* buffer, size_t size) const {
  size_t got = 0;
  // A read cut short by the end of the file is no error here, and got is not passed on: callers
  // must work out from the length how much is real.
  if (int err = PreadFull(fd_.get(), offset, buffer, size, got)) throw GateFailure::FromErrno(err, "read", name_);
}

size_t File::Read(char* buffer, size_t size) {
  size_t got = 0;
  if (int err = ReadFull(fd_.get(), buffer, size, got)) throw GateFailure::FromErrno(err, "read", name_);
  return got;
}

void File::Write(std::string_view bytes) {
  if (int err = WriteAll(fd_.get(), bytes.data(), bytes.size())) throw GateFailure::FromErrno(err, "write", name_);
}

void File::Close() {
  if (int err = fd_.Close()) throw GateFailure::FromErrno(err, "close", name_);
}

std::optional<std::string> ReadWholeFile(const std::string& name) {
  OpenedFile opened = OpenRegularFile(name, O_RDONLY);
  if (!opened.ok() && opened.notRegular.empty() && opened.err == ENOENT) return std::nullopt;
  // Any failure but a missing file is opened again to throw its message; should that second open
  // succeed, its descriptor is read.
  UniqueFd fd = opened.ok() ? std::move(opened.fd) : OpenRegularOrThrow(name, O_RDONLY);
  std::string content;
  char buffer[16384];
  size_t got = 0;
  // A short read marks the end, so a file of exactly 16384 bytes takes a second read that gets 0.
  do {
    if (int err = ReadFull(fd.get(), buffer, sizeof buffer, got)) throw GateFailure::FromErrno(err, "read", name);
    content.append(buffer, got);
  } while (got == sizeof buffer);
  return content;
}

void RemoveFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) throw GateFailure::FromErrno(errno, "delete", name);
}

MadeFiles::~MadeFiles() {
  // A name that was renamed or removed meanwhile just fails to unlink, which does no harm.
  for (const std::string& name : names_) ::unlink(name.c_str());
}

}  // namespace gate::tx

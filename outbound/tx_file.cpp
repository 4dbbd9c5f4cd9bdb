/*
 * Wraps POSIX file calls so that their failures surface as GateFailure with errno, the operation
 * and the file's name. A File owns one descriptor, with -1 meaning it holds none, and gives it up
 * by move, Close or destruction. The free functions work on names alone and keep nothing open.
 */
#include "tx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"
#include "fd_io.h"

namespace gate::tx {

File File::OpenForReading(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw GateFailure::FromErrno(errno, "open", name);
  return File(fd, name);
}

File File::CreateNew(const std::string& name) {
  // O_EXCL refuses a name already taken, even by a dangling symbolic link, so no existing file is
  // overwritten.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw GateFailure::FromErrno(errno, "create", name);
  return File(fd, name);
}

// The source drops to -1, or both destructors would close the same descriptor.
File::File(File&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) { other.fd_ = -1; }

File::~File() {
  // A close error is lost here; a writer that needs to know of it calls Close first.
  if (fd_ >= 0) ::close(fd_);
}

uint64_t File::Length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) throw GateFailure::FromErrno(errno, "read", name_);
  return static_cast<uint64_t>(st.st_size);
}

void File::ReadAt(uint64_t offset, uint8_t* buffer, size_t size) const {
  size_t got = 0;
  if (int err = PreadFull(fd_, offset, buffer, size, got)) throw GateFailure::FromErrno(err, "read", name_);
}

size_t File::Read(char* buffer, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    // May be fewer bytes than asked for; 0 means the end of the file.
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) throw GateFailure::FromErrno(errno, "read", name_);
  }
}

void File::Write(std::string_view bytes) {
  if (int err = WriteAll(fd_, bytes.data(), bytes.size())) throw GateFailure::FromErrno(err, "write", name_);
}

void File::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  // Cleared before closing, so that the destructor does not close the number again after a
  // failure, when it may belong to another file.
  fd_ = -1;
  if (::close(fd) != 0) throw GateFailure::FromErrno(errno, "close", name_);
}

std::optional<std::string> ReadWholeFile(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file gives nullopt, while an empty one gives an empty string.
    if (errno == ENOENT) return std::nullopt;
    throw GateFailure::FromErrno(errno, "open", name);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw GateFailure::FromErrno(err, "read", name);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

void RemoveFile(const std::string& name) {
  if (::unlink(name.c_str()) != 0) throw GateFailure::FromErrno(errno, "delete", name);
}

MadeFiles::~MadeFiles() {
  // Calls unlink directly and ignores its result, since RemoveFile would throw out of a
  // destructor.
  for (const std::string& name : names_) ::unlink(name.c_str());
}

}  // namespace gate::tx

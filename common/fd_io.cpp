/*
 * Moves whole buffers through a descriptor by repeating the system call until nothing is left. Two
 * loops hold the rules for retrying and stopping, and each public function hands its loop a lambda
 * that makes one call. The loops pass along the count done so far, which the positional calls add
 * to their offset and the others ignore because the file position advances by itself.
 */
#include "common/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace gate {

namespace {

// 0, or the errno of the failure; a write that takes nothing counts as an
// I/O error, so the loop always ends.
template <typename WriteSome>
int WriteLoop(const void* data, size_t size, WriteSome writeSome) {
  const auto* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = writeSome(bytes + done, size - done, done);
    // An interrupted call moved no bytes, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

template <typename ReadSome>
int ReadLoop(void* data, size_t size, size_t& got, ReadSome readSome) {
  auto* bytes = static_cast<char*>(data);
  got = 0;
  while (got < size) {
    const ssize_t n = readSome(bytes + got, size - got, got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // The end of the file is not an error: the result is 0 with got below size, so a caller that
    // needs every byte must compare the two.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return 0;
}

}  // namespace

int ReadFull(int fd, void* data, size_t size, size_t& got) {
  return ReadLoop(data, size, got,
                  [fd](char* at, size_t count, size_t) { return ::read(fd, at, count); });
}

int PreadFull(int fd, uint64_t offset, void* data, size_t size, size_t& got) {
  return ReadLoop(data, size, got, [fd, offset](char* at, size_t count, size_t done) {
    // With offset 990 and 400 bytes already in, the next call reads from 1390.
    return ::pread(fd, at, count, static_cast<off_t>(offset + done));
  });
}

int WriteAll(int fd, const void* data, size_t size) {
  return WriteLoop(data, size, [fd](const char* at, size_t count, size_t) { return ::write(fd, at, count); });
}

int PwriteAll(int fd, uint64_t offset, const void* data, size_t size) {
  return WriteLoop(data, size, [fd, offset](const char* at, size_t count, size_t done) {
    return ::pwrite(fd, at, count, static_cast<off_t>(offset + done));
  });
}

}  // namespace gate

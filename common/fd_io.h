// Writing a whole buffer to a file descriptor: a write may be cut short or
// interrupted, and every writer of the gateway needs all of its bytes out
// or a clear failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/types.h>

namespace gate {

// Reads until size bytes are in or the file ends: the count read (short
// only at the end of the file), or -errno.
ssize_t ReadFull(int fd, void* data, size_t size);
ssize_t PreadFull(int fd, uint64_t offset, void* data, size_t size);

// Writes size bytes at the file's position. 0, or the errno of the failure.
int WriteAll(int fd, const void* data, size_t size);

// Writes size bytes at offset, leaving the file's position alone. 0, or the
// errno of the failure.
int PwriteAll(int fd, uint64_t offset, const void* data, size_t size);

}  // namespace gate

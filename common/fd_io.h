// Reading and writing whole buffers through a file descriptor: a read or
// write may be cut short or interrupted, and every reader and writer of the
// gateway needs all of its bytes, or the end of the file, or a clear
// failure. Like every other file routine of the gateway, each returns 0 or
// the errno of the failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gate {

// Reads until size bytes are in or the file ends. got is the count read:
// short only at the end of the file, or of what was read before a failure.
int ReadFull(int fd, void* data, size_t size, size_t& got);
int PreadFull(int fd, uint64_t offset, void* data, size_t size, size_t& got);

// Writes size bytes at the file's position.
int WriteAll(int fd, const void* data, size_t size);

// Writes size bytes at offset, leaving the file's position alone.
int PwriteAll(int fd, uint64_t offset, const void* data, size_t size);

}  // namespace gate

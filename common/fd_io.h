// Writing a whole buffer to a file descriptor: a write may be cut short or
// interrupted, and every writer of the gateway needs all of its bytes out
// or a clear failure.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gate {

// Writes size bytes at the file's position. 0, or the errno of the failure.
int WriteAll(int fd, const void* data, size_t size);

// Writes size bytes at offset, leaving the file's position alone. 0, or the
// errno of the failure.
int PwriteAll(int fd, uint64_t offset, const void* data, size_t size);

}  // namespace gate

#include "record_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dos_names.h"

namespace gate::rx {

uint64_t AppendRecord(const std::string& path, std::span<const uint8_t> records, size_t recordLength) {
  bool created = false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  const auto oldLength = static_cast<uint64_t>(st.st_size);
  const uint64_t wholeRecords = oldLength / recordLength;
  const auto offset = static_cast<off_t>(wholeRecords * recordLength);

  // The bytes of a partial last record, to put back should the write fail.
  std::vector<uint8_t> tail(static_cast<size_t>(oldLength - static_cast<uint64_t>(offset)));
  if (!tail.empty() && ::pread(fd, tail.data(), tail.size(), offset) != static_cast<ssize_t>(tail.size())) {
    ::close(fd);
    return 0;
  }
  // One write: it either lands whole or is taken back below.
  ssize_t n;
  do {
    n = ::pwrite(fd, records.data(), records.size(), offset);
  } while (n < 0 && errno == EINTR);
  const bool written = n == static_cast<ssize_t>(records.size());
  if (!written) {
    // Should even this fail, the caller keeps the packet and says so;
    // nothing more can be done here.
    [[maybe_unused]] int truncated = ::ftruncate(fd, static_cast<off_t>(oldLength));
    [[maybe_unused]] ssize_t restored = ::pwrite(fd, tail.data(), tail.size(), offset);
  }
  ::close(fd);
  if (!written && created) ::unlink(path.c_str());
  return written ? wholeRecords + 1 : 0;
}

}  // namespace gate::rx

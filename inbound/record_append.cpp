#include "record_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fd_io.h"
#include "unique_fd.h"

namespace gate::rx {

uint64_t AppendRecord(const std::string& path, std::span<const uint8_t> records, size_t recordLength) {
  bool created = false;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd && errno == ENOENT) {
    fd.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    created = fd.valid();
  }
  if (!fd) return 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const auto oldLength = static_cast<uint64_t>(st.st_size);
  const uint64_t wholeRecords = oldLength / recordLength;
  const uint64_t offset = wholeRecords * recordLength;

  // The bytes of a partial last record, to put back should the write fail.
  std::vector<uint8_t> tail(static_cast<size_t>(oldLength - offset));
  size_t got = 0;
  if (PreadFull(fd.get(), offset, tail.data(), tail.size(), got) != 0 || got != tail.size()) return 0;
  // All of it lands, or it is taken back below.
  const bool written = PwriteAll(fd.get(), offset, records.data(), records.size()) == 0;
  if (!written) {
    // Should even this fail, the caller sets the packet aside and says so;
    // nothing more can be done here.
    [[maybe_unused]] int truncated = ::ftruncate(fd.get(), static_cast<off_t>(oldLength));
    [[maybe_unused]] int restored = PwriteAll(fd.get(), offset, tail.data(), tail.size());
  }
  fd.reset();
  if (!written && created) ::unlink(path.c_str());
  return written ? wholeRecords + 1 : 0;
}

}  // namespace gate::rx

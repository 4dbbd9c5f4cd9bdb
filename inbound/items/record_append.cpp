#include "inbound/items/record_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/door_file.h"
#include "common/fd_io.h"

namespace gate::rx {

Appended AppendRecord(DiskCommit& disk, const std::string& path, std::span<const uint8_t> records,
                      size_t recordLength) {
  bool created = false;
  OpenedFile opened = OpenDoorFile(path, O_RDWR);
  if (!opened.ok() && opened.err == ENOENT && opened.notRegular.empty()) {
    opened = OpenDoorFile(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    created = opened.ok();
  }
  if (!opened.ok()) return {0, opened.ToStatus(path)};
  UniqueFd fd = std::move(opened.fd);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {0, Status::FromErrno(errno, "stat", path)};
  const auto oldLength = static_cast<uint64_t>(st.st_size);
  const uint64_t wholeRecords = oldLength / recordLength;
  const uint64_t offset = wholeRecords * recordLength;

  // The bytes of a partial last record, to put back should the write fail.
  std::vector<uint8_t> tail(static_cast<size_t>(oldLength - offset));
  size_t got = 0;
  if (int err = PreadFull(fd.get(), offset, tail.data(), tail.size(), got)) {
    return {0, Status::FromErrno(err, "read", path)};
  }
  if (got != tail.size()) return {0, Status::Failed(kDeviceIoError, "read", path, "it changed while it was read")};
  // All of it lands, or it is taken back below.
  const Status written = disk.WriteAt(fd.get(), path, offset, records.data(), records.size());
  if (!written.ok()) {
    // Should even this fail, the caller sets the packet aside and says so;
    // nothing more can be done here.
    (void)disk.Truncate(fd.get(), path, oldLength);
    (void)disk.WriteAt(fd.get(), path, offset, tail.data(), tail.size());
  }
  fd.reset();
  if (!written.ok() && created) ::unlink(path.c_str());
  if (!written.ok()) return {0, written};
  return {wholeRecords + 1, {}};
}

}  // namespace gate::rx

/*
 * New content goes to a sibling name and is then renamed over the target, in two steps that
 * callers may also take apart. The first failing call supplies the errno reported. The sibling is
 * then unlinked.
 */
#include "scanner/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace scan {

gate::Status WriteBeside(gate::DiskCommit* disk, const std::string& path, std::string_view content) {
  const std::string temporary = path + ".new";
  gate::UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  int err = !fd ? errno : gate::WriteAll(fd.get(), content.data(), content.size());
  if (err == 0 && disk != nullptr) err = disk->SyncFd(fd.get(), temporary).err();
  // Closed by hand rather than by the destructor, because a late write error may surface only
  // here.
  if (err == 0) err = fd.Close();
  if (err == 0) return gate::Status();
  unlink(temporary.c_str());
  return gate::Status::FromErrno(err, "cannot write", path);
}

gate::Status TakePlace(const std::string& path) {
  const std::string temporary = path + ".new";
  if (std::rename(temporary.c_str(), path.c_str()) == 0) return gate::Status();
  // Kept before unlink, which may overwrite errno.
  const int err = errno;
  unlink(temporary.c_str());
  return gate::Status::FromErrno(err, "cannot write", path);
}

gate::Status ReplaceFile(gate::DiskCommit* disk, const std::string& path, std::string_view content) {
  const gate::Status written = WriteBeside(disk, path, content);
  return written.ok() ? TakePlace(path) : written;
}

}  // namespace scan

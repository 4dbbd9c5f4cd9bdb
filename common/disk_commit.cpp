#include "disk_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace gate {

int SyncFd(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {

int SyncOpened(const std::string& path, int flags) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
  if (fd < 0) return errno;
  const int err = SyncFd(fd);
  close(fd);
  return err;
}

}  // namespace

int SyncFileSystem(const std::string& dir) {
  const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (fd < 0) return errno;
  const int err = syncfs(fd) == 0 ? 0 : errno;
  close(fd);
  return err;
}

int SyncFile(const std::string& path) { return SyncOpened(path, 0); }

int SyncDirectory(const std::string& dir) {
  return SyncOpened(dir.empty() ? std::string(".") : dir, O_DIRECTORY);
}

}  // namespace gate

namespace gate {

int PosixDiskCommit::SyncFile(const std::string& path) { return gate::SyncFile(path); }

int PosixDiskCommit::SyncDirectory(const std::string& dir) { return gate::SyncDirectory(dir); }

int PosixDiskCommit::SyncFileSystem(const std::string& dir) { return gate::SyncFileSystem(dir); }

int PosixDiskCommit::RemoveFile(const std::string& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

PosixDiskCommit& PosixDiskCommit::Instance() {
  static PosixDiskCommit disk;
  return disk;
}

}  // namespace gate

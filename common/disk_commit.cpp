/*
 * Carries out syncs, writes, truncation, renames and removals with POSIX calls, each giving 0 or
 * an errno that the public DiskCommit methods turn into a Status. The free functions do the
 * syncing, by descriptor or by opening a path first, and PosixDiskCommit forwards to them. A new,
 * renamed or removed name needs its directory synced afterwards as well.
 */
#include "common/disk_commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/dos_names.h"
#include "common/fd_io.h"
#include "common/unique_fd.h"

namespace gate {

int SyncFd(int fd) {
  // Only an interrupted call is repeated: after a failed write-back, a second fsync can succeed
  // although the data was lost.
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int SyncFdData(int fd) {
  while (fdatasync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

namespace {

int SyncOpened(const std::string& path, int flags) {
  // Without blocking: what was written is a regular file or a folder, but
  // a FIFO put in its place meanwhile must not hold the run.
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | flags));
  if (!file) return errno;
  return SyncFd(file.get());
}

}  // namespace

int SyncFileSystem(const std::string& dir) {
  // syncfs takes any descriptor on the file system, so the folder opened read-only is enough.
  UniqueFd file(open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
  if (!file) return errno;
  return syncfs(file.get()) == 0 ? 0 : errno;
}

int SyncFile(const std::string& path) { return SyncOpened(path, 0); }

int SyncFileData(const std::string& path) {
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file) return errno;
  return SyncFdData(file.get());
}

int SyncDirectory(const std::string& dir) {
  return SyncOpened(dir.empty() ? std::string(".") : dir, O_DIRECTORY);
}

int DiskCommit::DoWrite(int fd, const std::string&, const void* data, size_t size) {
  return WriteAll(fd, data, size);
}

int DiskCommit::DoWriteAt(int fd, const std::string&, uint64_t offset, const void* data, size_t size) {
  return PwriteAll(fd, offset, data, size);
}

int DiskCommit::DoTruncate(int fd, const std::string&, uint64_t length) {
  // A length past the end extends the file with zeros; one too large for off_t turns negative and
  // gives EINVAL.
  while (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int DiskCommit::DoRename(const std::string& from, const std::string& to) {
  return RenameNoReplace(from, to).err();
}

// The gate:: is needed: inside the class, plain SyncFd finds the two-argument member, which hides
// the free function.
int PosixDiskCommit::DoSyncFd(int fd, const std::string&) { return gate::SyncFd(fd); }

int PosixDiskCommit::DoSyncFdData(int fd, const std::string&) { return gate::SyncFdData(fd); }

int PosixDiskCommit::DoSyncFile(const std::string& path) { return gate::SyncFile(path); }

int PosixDiskCommit::DoSyncFileData(const std::string& path) { return gate::SyncFileData(path); }

int PosixDiskCommit::DoSyncDirectory(const std::string& dir) { return gate::SyncDirectory(dir); }

int PosixDiskCommit::DoSyncFileSystem(const std::string& dir) { return gate::SyncFileSystem(dir); }

int PosixDiskCommit::DoRemoveFile(const std::string& path) {
  // Removes the name itself, so a symbolic link goes and its target stays.
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

PosixDiskCommit& PosixDiskCommit::Instance() {
  static PosixDiskCommit disk;
  return disk;
}

}  // namespace gate

// Putting what a run wrote on disk before it removes the input that held
// the same content: the file's data (fsync) and the directory that holds
// its name (fsync of the directory), so a power cut after the removal
// cannot take both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/status.h"

namespace gate {

// fsync of an open file: 0, or the errno of the failure.
int SyncFd(int fd);

// fdatasync of an open file: its data and length, not its times.
int SyncFdData(int fd);

// Opens path read-only and syncs it: 0, or the errno of the failure. For
// a file whose writer kept no descriptor (a program the run started);
// a writer that has one syncs that (DiskCommit::SyncFd).
int SyncFile(const std::string& path);

// The same for a file overwritten in place, whose length and blocks did
// not change: its data only (fdatasync), without the times, which spares
// the file system a commit of its own.
int SyncFileData(const std::string& path);

// Syncs the directory dir ("" or "." for the working directory), so the
// names made, renamed or removed in it are on disk: 0, or the errno.
int SyncDirectory(const std::string& dir);

// Syncs the whole file system that holds dir: every file written on it
// and every name made, in one call, which costs less than a sync per file
// once there are many. 0, or the errno of a write-back that failed.
int SyncFileSystem(const std::string& dir);

// The syncs and removals whose order decides what a power cut can cost,
// as one seam: tests record the order and make a sync or a removal fail.
// Each gives ok, or what failed: the step ("sync", "delete", "write",
// "truncate", "rename"), the path (a folder's "." for the working
// directory) and the errno.
class DiskCommit {
 public:
  virtual ~DiskCommit() = default;
  // The file open as fd under path, synced through the descriptor that
  // wrote it: a rename of path meanwhile cannot make the sync another
  // file's, and a write-back error that descriptor met is seen.
  Status SyncFd(int fd, const std::string& path) { return Said("sync", path, DoSyncFd(fd, path)); }
  // A file overwritten in place: its data only (SyncFdData above).
  Status SyncFdData(int fd, const std::string& path) { return Said("sync", path, DoSyncFdData(fd, path)); }
  // The same by path, for a file this run holds no descriptor of.
  Status SyncFile(const std::string& path) { return Said("sync", path, DoSyncFile(path)); }
  Status SyncFileData(const std::string& path) { return Said("sync", path, DoSyncFileData(path)); }
  Status SyncDirectory(const std::string& dir) { return Said("sync", dir.empty() ? "." : dir, DoSyncDirectory(dir)); }
  Status SyncFileSystem(const std::string& dir) { return Said("sync", dir, DoSyncFileSystem(dir)); }
  Status RemoveFile(const std::string& path) { return Said("delete", path, DoRemoveFile(path)); }

  // The writes whose order against the syncs decides what a power cut
  // leaves of a file (a test records them to build what a disk may keep),
  // to the file open as fd under path. Done as they are unless a test
  // says otherwise. Write goes at the file's position (the end, for a file
  // opened to append), WriteAt at offset; Truncate sets the length.
  Status Write(int fd, const std::string& path, const void* data, size_t size) {
    return Said("write", path, DoWrite(fd, path, data, size));
  }
  Status WriteAt(int fd, const std::string& path, uint64_t offset, const void* data, size_t size) {
    return Said("write", path, DoWriteAt(fd, path, offset, data, size));
  }
  Status Truncate(int fd, const std::string& path, uint64_t length) {
    return Said("truncate", path, DoTruncate(fd, path, length));
  }
  // Gives the file at from the name to, never replacing a file there
  // (RenameNoReplace): recorded too, since what a power cut leaves under
  // the new name is what was synced under the old one.
  Status Rename(const std::string& from, const std::string& to) { return Said("rename", from, DoRename(from, to)); }

 protected:
  // What each call does, as 0 or the errno of the failure: what a test's
  // disk records, makes fail or leaves undone.
  virtual int DoSyncFd(int fd, const std::string& path) = 0;
  virtual int DoSyncFdData(int fd, const std::string& path) { return DoSyncFd(fd, path); }
  virtual int DoSyncFile(const std::string& path) = 0;
  virtual int DoSyncFileData(const std::string& path) { return DoSyncFile(path); }
  virtual int DoSyncDirectory(const std::string& dir) = 0;
  virtual int DoSyncFileSystem(const std::string& dir) = 0;
  virtual int DoRemoveFile(const std::string& path) = 0;
  virtual int DoWrite(int fd, const std::string& path, const void* data, size_t size);
  virtual int DoWriteAt(int fd, const std::string& path, uint64_t offset, const void* data, size_t size);
  virtual int DoTruncate(int fd, const std::string& path, uint64_t length);
  virtual int DoRename(const std::string& from, const std::string& to);

 private:
  static Status Said(const char* step, const std::string& path, int err) {
    return err == 0 ? Status() : Status::FromErrno(err, step, path);
  }
};

// The real file system.
class PosixDiskCommit : public DiskCommit {
 protected:
  int DoSyncFd(int fd, const std::string& path) override;
  int DoSyncFdData(int fd, const std::string& path) override;
  int DoSyncFile(const std::string& path) override;
  int DoSyncFileData(const std::string& path) override;
  int DoSyncDirectory(const std::string& dir) override;
  int DoSyncFileSystem(const std::string& dir) override;
  int DoRemoveFile(const std::string& path) override;

 public:
  // One shared instance: it holds no state.
  static PosixDiskCommit& Instance();
};

}  // namespace gate

// Putting what txgate wrote on disk before it removes what held the same
// content: item files before their export file or net message goes, the
// base before the item files go. Behind an interface so that a test can
// make a sync fail or check what was on disk when it was asked for.
#pragma once

#include <string>
#include <vector>

namespace gate::tx {

class DiskSync {
 public:
  virtual ~DiskSync() = default;
  // 0, or the errno of the failure.
  virtual int File(const std::string& path) = 0;
  // The directory holding names made or removed ("" the working directory).
  virtual int Directory(const std::string& dir) = 0;

  // fsync(2) of the real file system.
  static DiskSync& Real();
};

// Syncs each file and then dir; throws GateFailure ("sync", the file) on
// the first failure.
void SyncOrThrow(DiskSync& sync, const std::vector<std::string>& files, const std::string& dir);

}  // namespace gate::tx

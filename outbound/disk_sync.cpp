#include "outbound/disk_sync.h"

#include "common/disk_commit.h"
#include "common/failure.h"

namespace gate::tx {

void SyncOrThrow(DiskCommit& disk, const std::vector<std::string>& files, const std::string& dir) {
  for (const std::string& file : files) {
    if (int err = disk.SyncFile(file)) throw GateFailure::FromErrno(err, "sync", file);
  }
  if (int err = disk.SyncDirectory(dir)) throw GateFailure::FromErrno(err, "sync", dir.empty() ? "." : dir);
}

}  // namespace gate::tx

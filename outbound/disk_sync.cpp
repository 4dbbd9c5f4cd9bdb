/*
 * Syncs the files ahead of the folder that names them, and throws the first failed Status, so
 * nothing after it is attempted.
 */
#include "outbound/disk_sync.h"

#include "common/disk_commit.h"
#include "common/failure.h"

namespace gate::tx {

void SyncOrThrow(DiskCommit& disk, const std::vector<std::string>& files, const std::string& dir) {
  for (const std::string& file : files) {
    if (const Status failed = disk.SyncFile(file); !failed.ok()) throw failed.ToFailure();
  }
  if (const Status failed = disk.SyncDirectory(dir); !failed.ok()) throw failed.ToFailure();
}

}  // namespace gate::tx

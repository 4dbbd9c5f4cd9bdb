#include "disk_sync.h"

#include "durable.h"
#include "failure.h"

namespace gate::tx {
namespace {

class RealDiskSync : public DiskSync {
 public:
  int File(const std::string& path) override { return SyncFile(path); }
  int Directory(const std::string& dir) override { return SyncDirectory(dir); }
};

}  // namespace

DiskSync& DiskSync::Real() {
  static RealDiskSync real;
  return real;
}

void SyncOrThrow(DiskSync& sync, const std::vector<std::string>& files, const std::string& dir) {
  for (const std::string& file : files) {
    if (int err = sync.File(file)) throw GateFailure::FromErrno(err, "sync", file);
  }
  if (int err = sync.Directory(dir)) throw GateFailure::FromErrno(err, "sync", dir.empty() ? "." : dir);
}

}  // namespace gate::tx

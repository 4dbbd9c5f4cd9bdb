// The syncs and removals of a run in the order made, on the real file
// system, with chosen ones made to fail.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "disk_commit.h"

namespace gate::rx::testing {

class RecordingDisk : public DiskCommit {
 public:
  std::vector<std::string> ops;         // "sync F", "syncdir D", "syncfs D", "remove F"
  std::map<std::string, int> failures;  // an op as recorded -> its errno
  std::function<void()> onFirstSync;    // runs once, before the first file sync

  int SyncFile(const std::string& path) override {
    if (onFirstSync) std::exchange(onFirstSync, nullptr)();
    return Do("sync " + path, [&] { return real_.SyncFile(path); });
  }
  int SyncDirectory(const std::string& dir) override {
    return Do("syncdir " + dir, [&] { return real_.SyncDirectory(dir); });
  }
  int SyncFileSystem(const std::string& dir) override {
    return Do("syncfs " + dir, [&] { return real_.SyncFileSystem(dir); });
  }
  int RemoveFile(const std::string& path) override {
    return Do("remove " + path, [&] { return real_.RemoveFile(path); });
  }

 private:
  int Do(const std::string& op, const std::function<int()>& real) {
    ops.push_back(op);
    auto failure = failures.find(op);
    return failure != failures.end() ? failure->second : real();
  }
  PosixDiskCommit real_;
};

}  // namespace gate::rx::testing

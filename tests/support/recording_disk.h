// The syncs and removals of a run in the order made, each with what the
// working directory held when it was asked for, done on the real file
// system unless a test makes it fail. A run may sync from several threads
// at once: the record is kept under a lock.
#pragma once

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "disk_commit.h"

namespace gate::testing {

class RecordingDisk : public DiskCommit {
 public:
  struct Call {
    std::string op;                      // "sync F", "syncdir D", "syncfs D" or "remove F"
    std::string path;                    // F or D
    std::vector<std::string> workFiles;  // names in the working directory at the time, sorted
  };
  std::vector<Call> calls;
  std::map<std::string, int> failures;             // an op as recorded -> its errno
  std::function<bool(const std::string&)> failWhen;  // a path it holds for fails with EIO
  std::function<void()> onFirstSync;               // runs once, before the first file sync

  // The ops in the order made.
  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const Call& call : calls) ops.push_back(call.op);
    return ops;
  }

  int SyncFile(const std::string& path) override {
    if (onFirstSync) std::exchange(onFirstSync, nullptr)();
    return Do("sync", path, [&] { return real_.SyncFile(path); });
  }
  int SyncDirectory(const std::string& dir) override {
    return Do("syncdir", dir, [&] { return real_.SyncDirectory(dir); });
  }
  int SyncFileSystem(const std::string& dir) override {
    return Do("syncfs", dir, [&] { return real_.SyncFileSystem(dir); });
  }
  int RemoveFile(const std::string& path) override {
    return Do("remove", path, [&] { return real_.RemoveFile(path); });
  }

 private:
  int Do(const std::string& what, const std::string& path, const std::function<int()>& real) {
    {
      std::lock_guard<std::mutex> held(lock_);
      Call call{what + " " + path, path, {}};
      for (const auto& entry : std::filesystem::directory_iterator(".")) {
        call.workFiles.push_back(entry.path().filename().string());
      }
      std::sort(call.workFiles.begin(), call.workFiles.end());
      calls.push_back(call);
      if (auto failure = failures.find(call.op); failure != failures.end()) return failure->second;
      if (failWhen && failWhen(path)) return EIO;
    }
    return real();
  }
  PosixDiskCommit real_;
  std::mutex lock_;
};

}  // namespace gate::testing

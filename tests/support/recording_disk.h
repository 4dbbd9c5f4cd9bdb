// The syncs, removals and writes of a run in the order made, each with
// what the working directory held when it was asked for, done on the real
// file system unless a test makes it fail. With files to watch, it also
// keeps what they held after each call, from which crash_images.h builds
// what a disk may keep after a power cut. A run may sync from several
// threads at once: the record is kept under a lock.
#pragma once

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/disk_commit.h"

namespace gate::testing {

class RecordingDisk : public DiskCommit {
 public:
  struct Call {
    std::string op;                      // "sync F", "syncdir D", "syncfs D", "remove F", "write F",
                                         // "writeat F", "truncate F" or "rename F T"
    std::string path;                    // F or D
    std::string to = {};                 // T
    std::vector<std::string> workFiles;  // names in the working directory at the time, sorted
  };
  // The watched files that exist, by path, and what each holds.
  using Snapshot = std::map<std::string, std::string>;

  std::vector<Call> calls;
  std::map<std::string, int> failures;             // an op as recorded -> its errno
  std::function<bool(const std::string&)> failWhen;  // a sync of a path it holds for fails with EIO
  std::function<void()> onFirstSync;               // runs once, before the first file sync
  // Runs before each call, with its op as recorded, before failures is
  // looked at: a test may arm a failure from a moment on.
  std::function<void(const std::string&)> beforeCall;
  // Folders (every file in them but a hidden lock file) and files to keep
  // the content of; snapshots[i] is what they held after calls[i].
  std::vector<std::string> watched;
  std::vector<Snapshot> snapshots;

  // The ops in the order made.
  std::vector<std::string> Ops() const {
    std::vector<std::string> ops;
    for (const Call& call : calls) ops.push_back(call.op);
    return ops;
  }

  // The same without the writes and renames between the syncs and removals.
  std::vector<std::string> SyncsAndRemovals() const {
    std::vector<std::string> ops;
    for (const Call& call : calls) {
      if (call.op.starts_with("sync") || call.op.starts_with("remove ")) ops.push_back(call.op);
    }
    return ops;
  }

  // What the watched files hold now.
  Snapshot Take() const {
    Snapshot snapshot;
    auto keep = [&](const std::string& path) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) return;
      const auto size = std::filesystem::file_size(path, ec);
      if (ec) return;
      std::ifstream in(path, std::ios::binary);
      std::string& content = snapshot[path];
      content.resize(static_cast<size_t>(size));
      in.read(content.data(), static_cast<std::streamsize>(content.size()));
      content.resize(static_cast<size_t>(in.gcount()));
    };
    for (const std::string& path : watched) {
      std::error_code ec;
      if (!std::filesystem::is_directory(path, ec)) {
        keep(path);
        continue;
      }
      for (const auto& entry : std::filesystem::directory_iterator(path, ec)) {
        const std::string name = entry.path().filename().string();
        // Those of the working directory by the names a run gives them.
        if (name != ".msgbase.lock") keep(path == "." ? name : path + "/" + name);
      }
    }
    return snapshot;
  }

 protected:
  // What the run asks for, recorded, then done on the real disk unless a
  // failure is asked for. A sync through the writing descriptor is
  // recorded as any other sync of the file (a sync of its data alone too).
  int DoSyncFd(int fd, const std::string& path) override {
    if (onFirstSync) std::exchange(onFirstSync, nullptr)();
    return Do("sync", path, [&] { return real_.SyncFd(fd, path); });
  }
  int DoSyncFile(const std::string& path) override {
    if (onFirstSync) std::exchange(onFirstSync, nullptr)();
    return Do("sync", path, [&] { return real_.SyncFile(path); });
  }
  int DoSyncDirectory(const std::string& dir) override {
    return Do("syncdir", dir, [&] { return real_.SyncDirectory(dir); });
  }
  int DoSyncFileSystem(const std::string& dir) override {
    return Do("syncfs", dir, [&] { return real_.SyncFileSystem(dir); });
  }
  int DoRemoveFile(const std::string& path) override {
    return Do("remove", path, [&] { return real_.RemoveFile(path); });
  }
  int DoWrite(int fd, const std::string& path, const void* data, size_t size) override {
    return Do("write", path, [&] { return real_.Write(fd, path, data, size); });
  }
  int DoWriteAt(int fd, const std::string& path, uint64_t offset, const void* data, size_t size) override {
    return Do("writeat", path, [&] { return real_.WriteAt(fd, path, offset, data, size); });
  }
  int DoTruncate(int fd, const std::string& path, uint64_t length) override {
    return Do("truncate", path, [&] { return real_.Truncate(fd, path, length); });
  }
  int DoRename(const std::string& from, const std::string& to) override {
    return Do("rename", from, [&] { return real_.Rename(from, to); }, to);
  }

 private:
  int Do(const std::string& what, const std::string& path, const std::function<Status()>& real,
         const std::string& to = "") {
    std::optional<int> failed;
    {
      std::lock_guard<std::mutex> held(lock_);
      Call call{what + " " + path + (to.empty() ? "" : " " + to), path, to, {}};
      for (const auto& entry : std::filesystem::directory_iterator(".")) {
        call.workFiles.push_back(entry.path().filename().string());
      }
      std::sort(call.workFiles.begin(), call.workFiles.end());
      calls.push_back(call);
      if (beforeCall) beforeCall(call.op);
      if (auto failure = failures.find(call.op); failure != failures.end()) {
        failed = failure->second;
      } else if (failWhen && what.starts_with("sync") && failWhen(path)) {
        failed = EIO;
      }
    }
    const int result = failed ? *failed : real().err();
    if (!watched.empty()) {
      std::lock_guard<std::mutex> held(lock_);
      snapshots.push_back(Take());
    }
    return result;
  }
  PosixDiskCommit real_;
  std::mutex lock_;
};

}  // namespace gate::testing

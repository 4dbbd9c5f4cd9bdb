// What a file system may keep of the watched files when the power goes
// after some of a run's calls (recording_disk.h), as a disk without any
// promise but fsync's: a file's content is what it held at its last sync
// (or before the run) or at any later moment up to the cut; a name made or
// removed in a folder is kept only from the folder's last sync on, any
// moment after it up to the cut. Each file and each folder goes its own
// way: the disk may keep one file's last write and lose another's.
#pragma once

#include <cstddef>
#include <random>
#include <string>

#include "recording_disk.h"

namespace gate::testing {

class CrashImages {
 public:
  using Snapshot = RecordingDisk::Snapshot;

  // The disk's calls and what the watched files held before the first.
  CrashImages(const RecordingDisk& disk, Snapshot before) : disk_(disk), before_(std::move(before)) {}

  size_t calls() const { return disk_.calls.size(); }

  // One image of the watched files after the first `cut` calls.
  Snapshot At(size_t cut, std::mt19937& random) const {
    Snapshot image;
    for (const std::string& path : PathsUpTo(cut)) {
      const long content = Pick(LastSync(cut, "sync " + path), cut, random);
      const long name = Pick(LastSync(cut, "syncdir " + Folder(path)), cut, random);
      if (!State(name).count(path)) continue;
      const Snapshot& held = State(content);
      const auto there = held.find(path);
      image[path] = there == held.end() ? std::string() : there->second;
    }
    return image;
  }

 private:
  static std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

  // What the files held after call i; before the first for -1.
  const Snapshot& State(long i) const { return i < 0 ? before_ : disk_.snapshots[static_cast<size_t>(i)]; }

  // The last call before the cut that put op's file (or everything) on
  // disk; -1 when none did.
  long LastSync(size_t cut, const std::string& op) const {
    for (size_t i = cut; i-- > 0;) {
      const std::string& made = disk_.calls[i].op;
      if (made == op || made.starts_with("syncfs ")) return static_cast<long>(i);
    }
    return -1;
  }

  static long Pick(long from, size_t cut, std::mt19937& random) {
    return std::uniform_int_distribution<long>(from, static_cast<long>(cut) - 1)(random);
  }

  std::vector<std::string> PathsUpTo(size_t cut) const {
    Snapshot all = before_;
    for (size_t i = 0; i < cut; ++i) all.insert(disk_.snapshots[i].begin(), disk_.snapshots[i].end());
    std::vector<std::string> paths;
    for (const auto& [path, content] : all) paths.push_back(path);
    return paths;
  }

  const RecordingDisk& disk_;
  Snapshot before_;
};

}  // namespace gate::testing

// What a file system may keep of the watched files when the power goes
// after some of a run's calls (recording_disk.h), as a disk without any
// promise but fsync's: a file's content is what it held at its last sync
// (or before the run) or at any later moment up to the cut; a name made or
// removed in a folder is kept only from the folder's last sync on, any
// moment after it up to the cut. Each file and each folder goes its own
// way: the disk may keep one file's last write and lose another's. A
// rename is one change of its folder, as a journal makes it: the file is
// under its old name or its new one, never both or neither, and its
// content goes with it, synced under either name.
#pragma once

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_disk.h"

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
    // The moment of the folder each file's names are taken from, by the
    // file's first name: one for all the names a file had.
    std::map<std::string, long> nameMoments;
    for (const std::string& path : PathsUpTo(cut)) {
      const std::string first = FirstName(cut, path);
      auto picked = nameMoments.find(first);
      if (picked == nameMoments.end()) {
        picked = nameMoments.emplace(first, Pick(LastSync(cut, "syncdir " + Folder(path)), cut, random)).first;
      }
      const long name = picked->second;
      if (!State(name).count(path)) continue;
      const std::vector<Named> names = NamesOf(cut, path, name);
      const long content = Pick(LastContentSync(cut, names), cut, random);
      const Snapshot& held = State(content);
      const auto there = held.find(NameAt(names, content));
      image[path] = there == held.end() ? std::string() : there->second;
    }
    return image;
  }

 private:
  // A file's names: each from the call that gave it on.
  struct Named {
    long from;
    std::string name;
  };

  static std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
  }

  // The renames made before the cut, in order, each with its call's number
  // (one that failed left the names as they were).
  std::vector<std::pair<long, const RecordingDisk::Call*>> Renames(size_t cut) const {
    std::vector<std::pair<long, const RecordingDisk::Call*>> renames;
    for (size_t i = 0; i < cut; ++i) {
      const RecordingDisk::Call& call = disk_.calls[i];
      const long at = static_cast<long>(i);
      if (call.op.starts_with("rename ") && State(at - 1).count(call.path) && !State(at).count(call.path) &&
          State(at).count(call.to)) {
        renames.emplace_back(at, &call);
      }
    }
    return renames;
  }

  // The name the file at path had before any rename gave it path.
  std::string FirstName(size_t cut, std::string path) const {
    const auto renames = Renames(cut);
    for (auto at = renames.rbegin(); at != renames.rend(); ++at) {
      if (at->second->to == path) path = at->second->path;
    }
    return path;
  }

  // The names of the file that path names after call moment, from its
  // first name to its name at the cut.
  std::vector<Named> NamesOf(size_t cut, const std::string& path, long moment) const {
    const auto renames = Renames(cut);
    std::vector<Named> names{{moment, path}};
    for (auto at = renames.rbegin(); at != renames.rend(); ++at) {
      if (at->first <= moment && at->second->to == names.front().name) {
        names.front().from = at->first;
        names.insert(names.begin(), Named{-1, at->second->path});
      }
    }
    names.front().from = -1;
    for (const auto& [at, call] : renames) {
      if (at > moment && call->path == names.back().name) names.push_back({at, call->to});
    }
    return names;
  }

  static const std::string& NameAt(const std::vector<Named>& names, long i) {
    size_t k = 0;
    while (k + 1 < names.size() && names[k + 1].from <= i) ++k;
    return names[k].name;
  }

  // The last call before the cut that put the file of these names on disk.
  long LastContentSync(size_t cut, const std::vector<Named>& names) const {
    for (size_t i = cut; i-- > 0;) {
      const std::string& made = disk_.calls[i].op;
      if (made == "sync " + NameAt(names, static_cast<long>(i)) || made.starts_with("syncfs ")) {
        return static_cast<long>(i);
      }
    }
    return -1;
  }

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

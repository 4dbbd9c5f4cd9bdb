// Bundles rxgate could not read yet (no archiver knows them, their archiver
// is missing, or it failed), kept for it in the door directory until a run
// unpacks them. The board's tosser takes the original from the inbound
// after the run; what rxgate keeps is a hard link to it (a copy when the
// inbound lies on another file system), so the mail in it is never lost to
// the door. Only the sysop gives a kept bundle up, by removing it.
//
// The folder ".rxgate.unread" in the door directory holds them, each under
// its own 8.3 name (another free one with the same extension when that is
// taken); its name starts with a dot, so no search of the door matches it.
// A copy is made as ".copy-XXXXXX" there, synced, then renamed to its name
// and the folder synced: a kill leaves a half-made copy under that name
// only, which the next run removes (it holds the lock). A link or a copy
// is on disk, name and all, before the run ends, so before the tosser can
// take the original. A kept bundle that a run unpacked is removed once
// what it held is on disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "disk_commit.h"
#include "file_identity.h"

namespace gate::rx {

constexpr std::string_view kKeptBundleFolder = ".rxgate.unread";

class KeptBundles {
 public:
  // What earlier runs kept in the working directory's folder; a half-made
  // copy a killed run left there is removed.
  explicit KeptBundles(DiskCommit& disk);

  // The folder, for the directory search of each day's bundles.
  static std::string Folder() { return std::string(kKeptBundleFolder); }

  // Why the folder is not used (a symbolic link of another owner than the
  // folder it leads to): nothing is kept in it, read from it or removed
  // from it. Empty when it is used.
  const std::string& refusal() const { return refusal_; }

  // True when the bundle at path is one kept here: a link to the same file,
  // or a copy of it (the same size, time and bytes).
  bool Holds(const std::string& path) const;

  // Keeps the bundle at path, name and folder synced: the kept path
  // (".rxgate.unread/NAME"), or "" with what stood in the way in problem.
  std::string Keep(const std::string& path, std::string& problem);

  // The kept bundle at keptPath was unpacked whole: it goes at the end of
  // the run (RemoveUnpacked).
  void Unpacked(const std::string& keptPath) { unpacked_.push_back(keptPath); }

  // Removes the kept bundles this run unpacked, once what they held is on
  // disk: onDisk is false when the run could not put all of it there, and
  // they then stay for the next run. The paths removed.
  std::vector<std::string> RemoveUnpacked(bool onDisk);

 private:
  struct Kept {
    std::string path;
    FileIdentity identity;
  };
  std::string CopyIn(const std::string& path, const std::string& name, std::string& problem);

  DiskCommit& disk_;
  std::vector<Kept> kept_;
  std::vector<std::string> unpacked_;
  std::string refusal_;
};

}  // namespace gate::rx

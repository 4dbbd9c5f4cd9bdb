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
//
// Kept is bounded: ".rxgate.unread/.tries" counts, for each kept bundle,
// the runs that failed on it since the day it was kept (text, one line a
// bundle: "NAME RUNS DAY" LF, DAY the days since 1970 of the local date;
// rewritten at the end of each run that kept or tried one, a line that
// does not read so is a bundle of 0 runs kept today). A bundle still not
// read after kMostRuns runs or kMostDays days leaves for the folder
// "rxgate.unreadable" beside the door files, which the sysop reads: renamed
// there (a free name when its own is taken), said once. It is known there
// as here, so the same bundle still in ArcMailPath is not kept again. Only
// a bundle that is newly kept counts as not handled in the run's status
// (or one the run that kept it did not live to count); a kept one that
// fails again is said, but was said before.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_commit.h"
#include "common/status.h"
#include "inbound/once/file_identity.h"

namespace gate::rx {

constexpr std::string_view kKeptBundleFolder = ".rxgate.unread";
constexpr std::string_view kGivenUpFolder = "rxgate.unreadable";
constexpr int kMostRuns = 10;
constexpr int kMostDays = 7;

class KeptBundles {
 public:
  // Reads what earlier runs kept in the working directory's folder.
  // today: the days since 1970 of the run's local date.
  KeptBundles(DiskCommit& disk, int64_t today = 0);

  // Removes the half-made copies killed runs left in the folder; the run
  // holds the lock, so none is still being made.
  void RemoveHalfMadeCopies();

  // The folder, for the directory search of each day's bundles.
  static std::string Folder() { return std::string(kKeptBundleFolder); }

  // Why the folder is not used (a symbolic link of another owner than the
  // folder it leads to): nothing is kept in it, read from it or removed
  // from it. Empty when it is used.
  const std::string& refusal() const { return refusal_; }

  // True when the bundle at path is one kept here or given up: a link to
  // the same file, or a copy of it (the same size, time and bytes). where,
  // when given, gets the folder it is known in.
  bool Holds(const std::string& path, std::string* where = nullptr) const;

  // Where a bundle was put: its path there, or "" and what stood in the
  // way, in the words of the run's lines.
  struct Placed {
    std::string path;
    std::string problem;
  };

  // Keeps the bundle at path as a hard link in the folder (a copy across
  // file systems), name and folder synced: put at the kept path
  // (".rxgate.unread/NAME").
  Placed LinkOrCopyIn(const std::string& path);

  // The kept bundle at keptPath was unpacked whole: it goes at the end of
  // the run (RemoveUnpacked).
  void NoteUnpacked(const std::string& keptPath) { unpacked_.push_back(keptPath); }

  struct CountedFailure {
    // Its path in kGivenUpFolder when it left; "" while it stays, with a
    // problem when it should have left and could not.
    Placed givenUp;
    // No run that ended has counted it: the run that kept it was killed
    // before it could say so.
    bool notSaidBefore = false;
  };

  // A run failed on the kept bundle at keptPath once more. When that makes
  // kMostRuns runs, or it was kept kMostDays days ago or more, it is moved
  // to kGivenUpFolder.
  CountedFailure CountFailureOrGiveUp(const std::string& keptPath);

  // Writes the counts of the runs (.tries): ok when done, else the step
  // that failed, on .tries or its ".new".
  Status WriteTries();

  // Removes the kept bundles this run unpacked, once what they held is on
  // disk: onDisk is false when the run could not put all of it there, and
  // they then stay for the next run. The paths removed.
  std::vector<std::string> RemoveUnpacked(bool onDisk);

 private:
  // A bundle in the folder, or in kGivenUpFolder.
  struct Known {
    std::string path;
    FileIdentity identity;
  };
  struct Tries {
    int runs = 0;
    int64_t day = 0;
  };
  Placed MoveToGivenUp(const std::string& keptPath, const std::string& name);
  // Copies the bundle at path in as name: "" when done, else what stood in
  // the way.
  std::string CopyIn(const std::string& path, const std::string& name);
  void LoadTries();

  DiskCommit& disk_;
  int64_t today_;
  std::vector<Known> inFolder_;
  std::vector<Known> givenUp_;
  std::vector<std::string> halfMadeCopies_;
  std::map<std::string, Tries> tries_;  // by the kept bundle's name
  bool triesChanged_ = false;
  std::vector<std::string> unpacked_;
  std::string refusal_;
};

}  // namespace gate::rx

#include "inbound/bundles/bundle_phase.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <string>
#include <string_view>
#include <vector>

#include "common/find_file.h"
#include "common/regular_file.h"
#include "common/staging.h"
#include "inbound/bundles/unpack_bundle.h"

namespace gate::rx {

namespace {

// Bundles are named after the weekday they were made on; older days first.
constexpr std::string_view kDayPatterns[] = {
    "*.MO?", "*.TU?", "*.WE?", "*.TH?", "*.FR?", "*.SA?", "*.SU?"};

// The run holds the lock, so a staging folder that is there is one a killed
// run left: the bundles it came from are still there to be unpacked again.
void RemoveLeftoverStaging(RxRun& run) {
  for (const std::string& name : RemoveLeftoverFolders(".", kStagingPrefix)) {
    run.log.Detail("staging folder " + name + " of a run that was killed removed");
  }
}

// A missing ArcMailPath shows nothing on the screen, as a folder without
// bundles does, but the sysop hears of it: no mail can come in.
void SayIfArcMailPathIsMissing(RxRun& run) {
  struct stat st {};
  const std::string& path = run.settings.arcMailPath;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  run.log.Warning("ArcMailPath " + path + " is not a folder: no bundle can be unpacked (line 10 of the settings file)");
}

// The names in dir matching pattern that are not regular files, sorted:
// the directory search passes them over.
std::vector<std::string> NotRegularMatches(const std::string& dir, std::string_view pattern) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) return names;
  while (dirent* entry = readdir(folder)) {
    struct stat st {};
    const std::string name = entry->d_name;
    if (!Matches83(name, pattern) || lstat((dir + "/" + name).c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// A bundle of ArcMailPath that is one kept unread, or left for the sysop.
void SayKnown(RxRun& run, const std::string& path, const std::string& where) {
  if (where == KeptBundles::Folder()) {
    run.log.Detail("bundle " + path + " is kept unread here: it was tried from there");
  } else {
    run.log.Detail("bundle " + path + " was left for the sysop in " + where + ": it is not read");
  }
}

// The days since 1970 of a local date.
int64_t DayNumber(const LocalTime& time) {
  const std::chrono::year_month_day date{std::chrono::year(time.year), std::chrono::month(static_cast<unsigned>(time.month)),
                                         std::chrono::day(static_cast<unsigned>(time.day))};
  return std::chrono::sys_days(date).time_since_epoch().count();
}

void SayNotABundle(RxRun& run, const std::string& line) {
  run.screen.WriteLine(line);
  run.log.Warning(line);
  run.somethingNotHandled = true;
}

// A bundle's name that is not a regular file. A symbolic link is read as
// its target, once, like any bundle, when link and target have one owner
// (the mailer's user, who may link a bundle in) and the target is a
// regular file; the target is left as it is, as a bundle is. Anything else
// is said and not read: a link of another user is not followed, a FIFO or
// a device could hold the run, a folder is no bundle.
void UnpackLinkOrSayNotRegular(RxRun& run, KeptBundles& keptBundles, const std::string& path) {
  struct stat link {}, target {};
  if (lstat(path.c_str(), &link) != 0) return;
  if (!S_ISLNK(link.st_mode)) {
    SayNotABundle(run, path + " is " + std::string(KindOfNonRegular(link.st_mode)) + ", so it is not read");
    return;
  }
  if (stat(path.c_str(), &target) != 0) {
    SayNotABundle(run, path + " is a symbolic link to nothing, so it is not read");
  } else if (!S_ISREG(target.st_mode)) {
    SayNotABundle(run, path + " is a symbolic link to " + std::string(KindOfNonRegular(target.st_mode)) +
                           ", so it is not read");
  } else if (target.st_uid != link.st_uid) {
    SayNotABundle(run, path + " is a symbolic link to a file of another owner, so it is not read");
  } else if (std::string where; keptBundles.Holds(path, &where)) {
    SayKnown(run, path, where);
  } else {
    run.log.Detail("bundle " + path + " is a symbolic link: read as its target, which is left as it is");
    UnpackBundle(run, keptBundles, {path, false});
  }
}

}  // namespace

KeptBundles UnpackAllBundles(RxRun& run) {
  RemoveLeftoverStaging(run);
  SayIfArcMailPathIsMissing(run);
  KeptBundles keptBundles(run.disk, DayNumber(run.clock.Now()));
  keptBundles.RemoveHalfMadeCopies();
  if (!keptBundles.refusal().empty()) {
    run.log.Warning(KeptBundles::Folder() + " not used: " + keptBundles.refusal());
    run.somethingNotHandled = true;
  }
  FindFile search;
  // The kept ones first: they are older than anything in ArcMailPath.
  for (std::string_view pattern : kDayPatterns) {
    if (!keptBundles.refusal().empty()) break;
    const std::string folder = KeptBundles::Folder();
    for (std::string name = search.First(folder + "/" + std::string(pattern)); !name.empty(); name = search.Next()) {
      UnpackBundle(run, keptBundles, {folder + "/" + name, true});
    }
  }
  for (std::string_view pattern : kDayPatterns) {
    std::string pathPattern = run.settings.arcMailPath + "/" + std::string(pattern);
    for (std::string name = search.First(pathPattern); !name.empty(); name = search.Next()) {
      const std::string path = run.settings.arcMailPath + "/" + name;
      if (std::string where; keptBundles.Holds(path, &where)) {
        SayKnown(run, path, where);
        continue;
      }
      UnpackBundle(run, keptBundles, {path, false});
    }
    for (const std::string& name : NotRegularMatches(run.settings.arcMailPath, pattern)) {
      UnpackLinkOrSayNotRegular(run, keptBundles, run.settings.arcMailPath + "/" + name);
    }
  }
  return keptBundles;
}

void RemoveUnpackedKeptBundlesAndWriteTries(RxRun& run, KeptBundles& keptBundles, bool onDisk) {
  for (const std::string& path : keptBundles.RemoveUnpacked(onDisk)) {
    run.log.Event("kept bundle " + path + " removed: this run unpacked it");
  }
  if (const Status written = keptBundles.WriteTries(); !written.ok()) {
    run.log.Detail("the runs that tried the kept bundles were not counted: " + written.path() + ": " +
                   written.Words());
  }
}

}  // namespace gate::rx

#include "bundle_phase.h"

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "find_file.h"
#include "staging.h"
#include "unpack_bundle.h"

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

}  // namespace

KeptBundles UnpackAllBundles(RxRun& run) {
  RemoveLeftoverStaging(run);
  SayIfArcMailPathIsMissing(run);
  KeptBundles kept(run.disk);
  if (!kept.refusal().empty()) {
    run.log.Warning(KeptBundles::Folder() + " not used: " + kept.refusal());
    run.somethingNotHandled = true;
  }
  FindFile search;
  // The kept ones first: they are older than anything in ArcMailPath.
  for (std::string_view pattern : kDayPatterns) {
    if (!kept.refusal().empty()) break;
    const std::string folder = KeptBundles::Folder();
    for (std::string name = search.First(folder + "/" + std::string(pattern)); !name.empty(); name = search.Next()) {
      UnpackBundle(run, kept, {folder + "/" + name, true});
    }
  }
  for (std::string_view pattern : kDayPatterns) {
    std::string pathPattern = run.settings.arcMailPath + "/" + std::string(pattern);
    for (std::string name = search.First(pathPattern); !name.empty(); name = search.Next()) {
      const std::string path = run.settings.arcMailPath + "/" + name;
      if (kept.Holds(path)) {
        run.log.Detail("bundle " + path + " is kept unread here: it was tried from there");
        continue;
      }
      UnpackBundle(run, kept, {path, false});
    }
  }
  return kept;
}

void RemoveUnpackedKeptBundles(RxRun& run, KeptBundles& kept, bool onDisk) {
  for (const std::string& path : kept.RemoveUnpacked(onDisk)) {
    run.log.Event("kept bundle " + path + " removed: this run unpacked it");
  }
}

}  // namespace gate::rx

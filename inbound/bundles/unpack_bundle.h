// The bundle phase's work on one bundle: tell its format, run the matching
// extractor into a staging folder and take the packets into the working
// directory. The bundle in ArcMailPath is never deleted, moved or renamed
// (the board's tosser takes it after the run); one that could not be
// unpacked is kept for a later run (kept_bundles.h), so nothing of it is
// lost when the tosser takes it unread.
#pragma once

#include <string>
#include <string_view>

#include "inbound/bundles/kept_bundles.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// The staging folders' names: hidden, so no search of the door matches them.
constexpr std::string_view kStagingPrefix = ".rxgate-";

// One bundle: its path, and whether it is one an earlier run kept.
struct Bundle {
  std::string path;
  bool alreadyKept = false;
};

// Recognises the bundle by its first bytes and unpacks it into the working
// directory through the matching archiver. A bundle of ArcMailPath that
// could not be unpacked whole is kept in keptBundles; a kept bundle
// unpacked whole is given to keptBundles to be removed at the end of the
// run. When its archiver fails, nothing of what it extracted is tossed:
// the packets of a bundle of ArcMailPath are set aside as .BAD, those of a
// kept bundle dropped (its first failure set them aside, and the bundle
// holds them still).
void UnpackBundle(RxRun& run, KeptBundles& keptBundles, const Bundle& bundle);

}  // namespace gate::rx

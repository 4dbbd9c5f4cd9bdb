// The bundle phase: what killed runs left is cleared away, then every
// bundle an earlier run kept unread and every ArcMail bundle of ArcMailPath
// is unpacked, day by day from Monday; a bundle of ArcMailPath that is one
// of those kept is unpacked only once, from where it is kept.
#pragma once

#include "inbound/bundles/kept_bundles.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// The bundles kept unread, as the bundle phase leaves them: those it
// unpacked are removed at the end of the run
// (RemoveUnpackedKeptBundlesAndWriteTries).
KeptBundles UnpackAllBundles(RxRun& run);

// At the end of the run: removes the kept bundles the run unpacked, unless
// what they held could not all be put on disk (onDisk false), and writes
// the count of the runs that tried them.
void RemoveUnpackedKeptBundlesAndWriteTries(RxRun& run, KeptBundles& keptBundles, bool onDisk);

}  // namespace gate::rx

// The bundle phase: what killed runs left is cleared away, then every
// ArcMail bundle of ArcMailPath is unpacked, day by day from Monday.
#pragma once

#include "rx_run.h"

namespace gate::rx {

void UnpackAllBundles(RxRun& run);

}  // namespace gate::rx

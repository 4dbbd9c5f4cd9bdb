// The bundle phase's work on one bundle: tell its format, run the matching
// extractor into a staging folder and take the packets into the working
// directory. The bundle itself is never deleted, moved or renamed, so a
// bundle that could not be unpacked is still there for the next run.
#pragma once

#include <string>
#include <string_view>

#include "rx_run.h"

namespace gate::rx {

// The staging folders' names: hidden, so no search of the door matches them.
constexpr std::string_view kStagingPrefix = ".rxgate-";

// Recognises one bundle of ArcMailPath by its first bytes and unpacks it
// into the working directory through the matching archiver.
void UnpackBundle(RxRun& run, const std::string& foundName);

}  // namespace gate::rx

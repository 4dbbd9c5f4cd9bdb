// Names in the working directory while packets are tossed. Nothing but
// rxgate changes the directory in the packet phase, so it is read once and
// then kept current with the names rxgate gives out: reading it again for
// every item made a run grow with the square of the net messages it kept.
#pragma once

#include <string>
#include <string_view>

#include "rx_run.h"

namespace gate::rx {

// The door file of that literal name as it is on disk ("PROFILE.DAT" for
// "profile.dat"), or the name itself for a new file; a file found is
// remembered for the rest of the run.
std::string DoorFilePath(RxRun& run, std::string_view name);

// True when an entry of the working directory has this name without
// regard to case, or rxgate gave the name out in this run.
bool WorkNameTaken(RxRun& run, std::string_view name);
void NoteWorkName(RxRun& run, std::string_view name);

}  // namespace gate::rx

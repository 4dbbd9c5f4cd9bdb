// The whole rxgate run: the start-up screen and the settings, the bundle
// phase, the packet phase and the removal of the packets.
#pragma once

#include <string_view>

#include "rx_run.h"

namespace gate::rx {

constexpr int kExitHandled = 0;      // everything that arrived was handled
constexpr int kExitErrorReport = 1;  // the run ended on an error report
constexpr int kExitNotHandled = 2;   // finished, but something was left

// settingsFile is the command line's argument. Returns the exit status.
int RunRxgate(RxRun& run, std::string_view settingsFile);

}  // namespace gate::rx

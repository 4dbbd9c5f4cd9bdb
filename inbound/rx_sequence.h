// The whole rxgate run: the start-up screen and the settings, the bundle
// phase, the packet phase and the removal of the packets.
#pragma once

#include <string_view>

#include "inbound/rx_exit_status.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// settingsFile is the command line's argument. Returns the exit status.
int RunRxgate(RxRun& run, std::string_view settingsFile);

}  // namespace gate::rx

// The packet phase's search of the working directory reads regular files
// only. A "*.PKT" that is something else (a symbolic link, a FIFO, a
// folder) is not read, and the sysop hears of it: it may be mail someone
// put there.
#pragma once

#include "inbound/rx_run.h"

namespace gate::rx {

// One line, and a line of the log, for each name of the working directory
// that the packet search matches but does not read; the run then records
// somethingNotHandled.
void SayPacketNamesNotRead(RxRun& run);

}  // namespace gate::rx

// The end of every run that got through its searches: the echomail scanner
// when the run handled anything, then the clean-up the settings ask for.
#pragma once

#include "tx_exit_status.h"
#include "tx_run.h"

namespace gate::tx {

// The message base is deleted (when DeleteMessageBase is yes) only after the
// scanner has run in this run and exited 0, so no posted message is lost
// before it is exported. Returns the exit status.
int HandOff(TxRun& run);

}  // namespace gate::tx

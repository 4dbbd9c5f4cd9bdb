// Every exit status txgate ends with.
#pragma once

#include "common/door_file.h"
#include "common/run_lock.h"

namespace gate::tx {

constexpr int kExitDone = 0;         // the run did everything
constexpr int kExitErrorReport = 1;  // the run ended on an error report, or the command line was refused
// Something waits for the next run or the sysop: the base (the scanner is
// missing or failed, another program held the base, or a batch of
// postings could not be put back and its record waits for the next run),
// items held for room or set aside, an export file that is not a file.
constexpr int kExitSomethingWaits = 2;

// A run the lock refuses ends with one of these: another txgate running
// here leaves the door's exports to that run; a lock not had is an error.
static_assert(kExitRunElsewhere != kExitDone && kExitRunElsewhere != kExitErrorReport &&
              kExitRunElsewhere != kExitSomethingWaits);
static_assert(kExitLockNotTaken == kExitErrorReport);
// A symbolic link in the door directory not followed: the run stopped there.
static_assert(kExitDoorLinkRefused == kExitSomethingWaits);

}  // namespace gate::tx

// Every exit status rxgate ends with.
#pragma once

#include "common/door_file.h"
#include "common/run_lock.h"

namespace gate::rx {

constexpr int kExitHandled = 0;      // everything that arrived was handled
constexpr int kExitErrorReport = 1;  // the run ended on an error report, or the command line was refused
constexpr int kExitNotHandled = 2;   // finished, but something was left

// A run the lock refuses ends with one of these: another rxgate running
// here leaves what arrived to that run; a lock not had is an error.
static_assert(kExitRunElsewhere != kExitHandled && kExitRunElsewhere != kExitErrorReport &&
              kExitRunElsewhere != kExitNotHandled);
static_assert(kExitLockNotTaken == kExitErrorReport);
// A symbolic link in the door directory not followed: nothing written
// through it, the packet or the run left for the sysop.
static_assert(kExitDoorLinkRefused == kExitNotHandled);

}  // namespace gate::rx

// gatescan's exit statuses, as SECHO.BAT and the sysop's scripts see them
// (gatescan(1) lists them): what the scan did to the mail, so a script can
// tell a scan to repeat later from one that needs the sysop.
#pragma once

#include "common/run_lock.h"

namespace scan {

constexpr int kExitDone = 0;        // sent, or nothing was waiting
constexpr int kExitFailed = 1;      // nothing sent, nothing marked moved
constexpr int kExitBusy = 3;        // the uplink's files are busy: try later
constexpr int kExitSomeStayed = 4;  // the base is damaged: what could be read was sent
// Another scan of the base is going on (2 is no longer given: it meant this).
constexpr int kExitRunning = gate::kExitRunElsewhere;

// A scan the base's lock refuses ends with one of these.
static_assert(kExitRunning != kExitDone && kExitRunning != kExitFailed && kExitRunning != kExitBusy &&
              kExitRunning != kExitSomeStayed);
static_assert(gate::kExitLockNotTaken == kExitFailed);

}  // namespace scan

// One scan: the unmoved echomail of one board of the base becomes one
// packet in one ArcMail bundle for the uplink, in the folder or the
// outbound, and only then are those messages marked moved, so a failure
// at any step leaves every message to be scanned again.
#pragma once

#include <ctime>

#include "command.h"
#include "event_log.h"
#include "options.h"

namespace scan {

// Exit statuses.
constexpr int kExitDone = 0;         // sent, or nothing was waiting
constexpr int kExitFailed = 1;       // nothing sent, nothing marked moved
constexpr int kExitRunning = 2;      // another scan of the base is going on
constexpr int kExitBusy = 3;         // the uplink's files are busy: try later
constexpr int kExitSomeStayed = 4;   // sent, but some message could not be read

struct ScanRun {
  const Options& options;
  gate::EventLog& log;
  gate::CommandRunner& runner;
  std::time_t now;
};

int RunScan(ScanRun& run);

}  // namespace scan

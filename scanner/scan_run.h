// One scan: the unmoved echomail of one board of the base becomes one
// packet in one ArcMail bundle for the uplink, in the folder or the
// outbound, and only then are those messages marked moved, so a failure
// at any step leaves every message to be scanned again, and a message sent
// again goes under the MSGID it had the first time. Its steps: collect the
// waiting messages; claim the target (the uplink's busy flag in an
// outbound); pack them (each message's serial, the packet and the bundle
// made in a staging folder, the serials and their record made durable
// while the archiver packs, the bundle synced and named in the target);
// list the bundle in the uplink's flow file; mark the messages moved.
#pragma once

#include <chrono>
#include <ctime>

#include "common/clock.h"
#include "common/command.h"
#include "common/disk_commit.h"
#include "common/event_log.h"
#include "scanner/bundle.h"
#include "scanner/options.h"

namespace scan {

struct ScanRun {
  const Options& options;
  gate::EventLog& log;
  gate::CommandRunner& runner;
  gate::Clock& clock;      // the waits for the serial file's lock
  gate::DiskCommit& disk;  // every sync: the order of what reaches the disk
  std::time_t now;
  std::chrono::milliseconds archiverTimeLimit = kArchiverTimeLimit;
};

// One of the exit statuses of exit_status.h.
int RunScan(ScanRun& run);

}  // namespace scan

// What one rxgate run shares between its phases: the settings, the
// platform (screen, clock, programs) and the run-wide counters and flags.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "clock.h"
#include "command.h"
#include "durable.h"
#include "event_log.h"
#include "screen.h"
#include "settings.h"
#include "work_directory.h"

namespace gate::rx {

// One packet the packet phase found and read.
struct PacketRead {
  std::string found;  // the name the directory search gave: what is removed
  std::string read;   // the file read in its place (a same-named .OUT), or found
  // Kept for the sysop (renamed to .BAD or left under its name): not removed.
  bool kept = false;
  // The door files its messages went into: they must be on disk before it
  // goes.
  std::set<std::string> doorFiles = {};
};

struct RxRun {
  Screen& screen;
  Clock& clock;
  CommandRunner& runner;
  Settings settings;

  // The packet being read: 12 characters, blank padded, upper case.
  std::string packetName = std::string(12, ' ');
  // Counters across the whole run, never reset between packets.
  int64_t messageNumber = 1;
  int64_t adNumber = 1;
  int64_t profileNumber = 1;
  // Something that arrived could not be handled (a packet kept as .BAD, a
  // bundle left unpacked): the run ends with exit status 2.
  bool somethingNotHandled = false;
  // Every packet this run found, in the order read: only these are removed
  // at the end of the packet phase, so a packet that arrives meanwhile
  // waits for the next run.
  std::vector<PacketRead> packetsRead = {};
  // The working directory's door files and the names given out in it.
  WorkDirectory workDirectory = {};
  // The second after the last net-message name given out.
  std::optional<LocalTime> netMessageResume = std::nullopt;
  // The --log file: one line per bundle, packet, item tossed, file kept
  // and error report.
  EventLog& log = EventLog::Disabled();
  // The syncs before the packets are removed, and the removals.
  DiskCommit& disk = PosixDiskCommit::Instance();
};

}  // namespace gate::rx

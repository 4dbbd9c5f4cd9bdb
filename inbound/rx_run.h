// What one rxgate run shares between its phases: the settings, the
// platform (screen, clock, programs) and the run-wide counters and flags.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "clock.h"
#include "command.h"
#include "event_log.h"
#include "pending_records.h"
#include "screen.h"
#include "settings.h"

namespace gate::rx {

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
  // Packets not fully handled that could not be renamed to .BAD: the end of
  // the packet phase must not delete them with the handled ones.
  std::set<std::string> packetsKeptInPlace = {};
  // The working directory's names in upper case, read at the first net
  // message and kept current with the names given out (work_names.h).
  std::optional<std::unordered_set<std::string>> workNames = std::nullopt;
  // The second after the last net-message name given out.
  std::optional<LocalTime> netMessageResume = std::nullopt;
  // Door files as found on disk, by the literal name the toss uses.
  std::map<std::string, std::string, std::less<>> doorPaths = {};
  // Door files this run appended to or made (profile.dat, match.ad, each
  // kept .PEP), by the path written: they go on disk before any packet is
  // removed.
  std::set<std::string> doorFilesWritten = {};
  // Records tossed and not yet written into their door files.
  PendingRecords pendingRecords = {};
  // The --log file: one line per bundle, packet, item tossed, file kept
  // and error report.
  EventLog& log = EventLog::Disabled();
};

// Reads one packet found by the packet search (name as the directory holds
// it) and tosses its gateway messages into the door's files. A packet in
// which something could not be handled is renamed to its base name with
// ".BAD" (a free name if taken) and a line says so; the run then records
// somethingNotHandled.
void ProcessPacket(RxRun& run, const std::string& foundName);

// Recognises one bundle of ArcMailPath by its first bytes and unpacks it
// into the working directory through the matching archiver.
void UnpackBundle(RxRun& run, const std::string& foundName);

}  // namespace gate::rx

// What every phase of one rxgate run reads: the platform it runs on, the
// settings, and the run's outcome. What a phase changes beyond that is its
// own (packet_phase.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/command.h"
#include "common/disk_commit.h"
#include "common/event_log.h"
#include "inbound/bundles/extractor.h"
#include "common/screen.h"
#include "inbound/packets/set_aside.h"
#include "common/settings.h"
#include "inbound/packets/uplink_check.h"

namespace gate::rx {

struct RxRun {
  Screen& screen;
  Clock& clock;
  CommandRunner& runner;
  // Read by the start-up; only read after it.
  Settings settings;
  // When the node names its uplink: only its packets are tossed.
  std::optional<Uplink> uplink = std::nullopt;
  // The --log file: one line per bundle, packet, item tossed, file kept
  // or set aside and error report.
  EventLog& log = EventLog::Disabled();
  // The syncs before the packets are removed, and the removals.
  DiskCommit& disk = PosixDiskCommit::Instance();
  // Something that arrived could not be handled (a packet set aside as
  // .BAD, a bundle left unpacked): the run ends with exit status 2.
  bool somethingNotHandled = false;
  // The packets of a bundle its archiver failed on, taken in by the bundle
  // phase and set aside as .BAD for the sysop, not to be read: they go on
  // disk with the door files, since the tosser removes their bundles after
  // the run.
  std::vector<std::string> bundlePacketsSetAside = {};
  // How long an archiver may run on one bundle.
  std::chrono::seconds archiverTimeLimit = kArchiverTimeLimit;
  // How many bytes of tossed records gather before they are written, and
  // the identities of their messages go into the dupe store: each write's
  // records are listed beside the store, and that synced, first, and then
  // their door files and the store are synced again. 1 MiB keeps those
  // syncs to one round for a packet of up to a thousand profiles, and 20
  // for 20,000.
  size_t recordWriteSize = 1024 * 1024;
  // How many items tossed from the packet being read are held, their
  // records written, before their door files are synced and their
  // identities go into the dupe store (three syncs each time): what the
  // run holds stays flat, some 400 KB, at two such rounds for 20,000
  // profiles.
  size_t mostTossedHeld = 8192;
  // The packets set aside as .BAD, by this run and earlier ones.
  SetAsideRecord setAside = {};
};

}  // namespace gate::rx

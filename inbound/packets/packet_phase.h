// What the packet phase changes as it reads the packets of the working
// directory: what lasts from one packet to the next (PacketPhase), and
// what one packet's items change while it is read (PacketItems). The end
// of the phase (packet_commit.h) works on the packets read.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"
#include "inbound/once/dupe_store.h"
#include "common/event_log.h"
#include "inbound/packets/packet_read.h"
#include "inbound/once/pending_records.h"
#include "inbound/rx_run.h"
#include "inbound/packets/work_directory.h"

namespace gate::rx {

struct PacketPhase {
  // The numbers on the screen, counted across the whole run: never reset
  // between packets.
  int64_t messageNumber = 1;
  int64_t adNumber = 1;
  int64_t profileNumber = 1;
  // The working directory's door files and the names given out in it.
  WorkDirectory workDirectory = {};
  // The second after the last net-message name given out.
  std::optional<LocalTime> netMessageResume = std::nullopt;
  // Every packet this run found, in the order read: only these are removed
  // at the end of the packet phase, so a packet that arrives meanwhile
  // waits for the next run.
  std::vector<PacketRead> packetsRead = {};
  // The gateway messages tossed before, and those this run tosses.
  DupeStore dupes = {};
  // Messages kept for the sysop since their MSGIDs came before with
  // another text (reused_msgid.h).
  int reusedMsgids = 0;
};

// What the items of the packet being read change, from its first message
// until its fate is decided; its door files then become the PacketRead's.
struct PacketItems {
  // Records tossed and not yet in their door files; all of them are
  // written before the packet's fate is decided.
  PendingRecords pendingRecords = PendingRecords();
  // The door files its items went into (profile.dat, match.ad, each .PEP
  // staged): they must be on disk before the packet goes.
  std::set<std::string> doorFiles = {};
  // The items stored, for the dupe store (those whose record still waits
  // join once it is written).
  std::vector<TossedItem> tossed = {};
  std::vector<StagedNetMessage> netMessages = {};
  // Gateway items that could not be stored: the packet is set aside for
  // them.
  int notHandled = 0;

  // Writes the records that wait into their door files; each that could
  // not be written is an item not handled, and its message is not one
  // this run tossed.
  void WriteRecords(RxRun& run, DupeStore& dupes) {
    std::vector<uint64_t> notWritten;
    // Listed in the store before they are appended: after a cut, only the
    // records listed are taken for a message's.
    // A failure is said; the records are appended all the same.
    (void)dupes.WillAppend(run, pendingRecords.Values([&](std::span<const uint8_t> record) { return dupes.ValueOf(run, record); }));
    notHandled += pendingRecords.Write(run.disk, run.log, doorFiles, tossed, notWritten);
    for (uint64_t id : notWritten) dupes.Withdraw(id);
  }
};

}  // namespace gate::rx

// The end of the packet phase. A packet goes only after what its messages
// became is on disk: the door files the run wrote are synced, then the
// directory that holds their names, and only then are the packets removed.
// A power cut before the removals leaves every packet to be tossed again;
// one after them finds the records on disk.
#pragma once

#include <vector>

#include "inbound/packets/packet_phase.h"
#include "inbound/packets/packet_read.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// Puts the door files the packets' content went into on disk, with the
// packets set aside and those of run.bundlePacketsSetAside, makes what their
// items became final (tossed_commit.h), sets aside a packet whose door file
// could not be put on disk, and removes the other packets read
// (phase.packetsRead), by the names they were found under. True when
// everything went on disk.
bool CommitAndRemovePackets(RxRun& run, PacketPhase& phase);

// The same ahead of the end of the packet phase, but for the removals, for
// a packet set aside then (the last of phase.packetsRead), so the items it
// did toss are known when it is fed again: with every packet read before
// it, so the door files' committed lengths can move past its records.
void CommitPacket(RxRun& run, PacketPhase& phase, PacketRead& packet);

// While a packet is read, once records of its items were written and
// run.mostTossedHeld of its items are held: puts
// their door files on disk with those of the packets read before it, then
// the identities of their messages into the store, so what the run holds
// does not grow with the packet (its records no longer wait in
// items.tossed). Left to the packet's end, as before, when a file cannot
// be put on disk or records a run that did not end appended wait to be
// claimed.
void CommitWrittenRecords(RxRun& run, PacketPhase& phase, PacketItems& items);

}  // namespace gate::rx

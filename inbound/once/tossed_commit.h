// What the packets' items became, made final once their door files are on
// disk: each staged net message gets its .PEP name, and the identities of
// the messages whose items are on disk go into the dupe store. Both before
// any packet is set aside under another name or removed, so a message
// that comes back (the packet fed again, a .BAD renamed, a rerun after a
// kill) is known for one tossed already.
//
// The order of the steps is what makes a kill or a power cut at any moment
// cost nothing twice: the store lists the net messages about to be named
// (synced) before the first rename, the renames are synced before the
// store says they are done, and a record's identity is written only once
// its door file is synced.
#pragma once

#include <map>
#include <span>
#include <string>

#include "inbound/packets/packet_phase.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// For the packets not committed yet: their door files are on disk, all
// but those of notOnDisk (path -> why). A net message that cannot be given
// its name joins notOnDisk under the name of its file, so its packet is
// kept. Every packet read must be among packets: the door files'
// committed lengths move to where the files end now, so no record whose
// message the store holds lies beyond them. reading: the records of the
// packet being read written so far, on disk too.
void CommitTossed(RxRun& run, PacketPhase& phase, std::span<PacketRead> packets,
                  std::map<std::string, std::string>& notOnDisk, std::span<const TossedItem> reading = {});

}  // namespace gate::rx

// One packed message: show who it is from and to, count it, and when it is
// a gateway message hand its "+" lines (without the "+") to the decoder and
// toss the item.
//
// The text is never held: it is read once to its terminator, noting which
// line separator it uses (CR LF anywhere, else CR, else it has no lines),
// and, for a gateway message, again from its start for each pass the toss
// needs over its "+" lines. What follows the last separator is not a line.
#pragma once

#include "inbound/packets/packet_phase.h"
#include "inbound/packets/packet_reader.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// Handles the message at the reader's cursor, counting it in phase, its
// item going into items; false, with nothing shown, at the end of the
// packet, once the records of its items that still wait are in their door
// files.
bool ProcessNextMessage(RxRun& run, PacketPhase& phase, PacketItems& items, PacketReader& reader);

}  // namespace gate::rx

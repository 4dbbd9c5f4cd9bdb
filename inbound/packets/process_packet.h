// One packet of the working directory, from its name to its last message.
// A packet in which something could not be handled is set aside under its
// base name with ".BAD", so nothing that arrived is lost with the packets
// that are removed after the run.
#pragma once

#include <string>

#include "inbound/packets/packet_phase.h"
#include "inbound/rx_run.h"

namespace gate::rx {

// Reads one packet found by the packet search (name as the directory holds
// it) and tosses its gateway messages into the door's files. A packet in
// which something could not be handled is renamed to its base name with
// ".BAD" (a free name if taken) and a line says so; the run then records
// somethingNotHandled. The packet joins phase.packetsRead.
void ProcessPacket(RxRun& run, PacketPhase& phase, const std::string& foundName);

}  // namespace gate::rx

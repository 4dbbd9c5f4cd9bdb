// One packet of the working directory, from its name to its last message.
// A packet in which something could not be handled is kept under its base
// name with ".BAD", so nothing that arrived is lost with the packets that
// are removed after the run.
#pragma once

#include <string>

#include "rx_run.h"

namespace gate::rx {

// Reads one packet found by the packet search (name as the directory holds
// it) and tosses its gateway messages into the door's files. A packet in
// which something could not be handled is renamed to its base name with
// ".BAD" (a free name if taken) and a line says so; the run then records
// somethingNotHandled.
void ProcessPacket(RxRun& run, const std::string& foundName);

// Renames the packet read to its base name with ".BAD" (a free name if that
// is taken), or leaves it under its name when that fails, and says so on
// the screen and in the log.
void KeepPacket(RxRun& run, PacketRead& packet, const std::string& why);

// Shows one line of the packet phase's outcome in its row of notes,
// padded so no rest of an earlier line stays beside it.
void ShowPacketNote(RxRun& run, std::string line);

}  // namespace gate::rx

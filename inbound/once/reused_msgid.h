// A gateway message whose MSGID rxgate tossed before with another text (an
// upstream whose serial counter started again, a sender that reuses its
// MSGIDs): it is not tossed, since the store cannot tell which of the two
// the network meant, and not passed by in silence either. It is kept for
// the sysop in the folder "rxgate.reused" beside the door files, as a
// packet of that one message that any packet reader shows and a tosser
// can take, named by its identity and its text so that the same message
// coming again is kept once. The sysop removes what they have read.
#pragma once

#include <cstdint>
#include <string>

#include "inbound/packets/packet_phase.h"
#include "inbound/packets/packet_reader.h"
#include "inbound/rx_run.h"

namespace gate::rx {

constexpr std::string_view kReusedFolder = "rxgate.reused";

// Keeps the message (its packed head, fields and text as the packet has
// them) in the folder, its file joining items.doorFiles so that it is on
// disk before its packet goes; says so in a "?" line and makes the run's
// status say it. False when it could not be kept: the caller keeps the
// packet.
bool KeepReusedMsgid(RxRun& run, PacketPhase& phase, PacketItems& items, const PackedMessage& message,
                     const MessageText& text, PacketReader& reader, uint64_t id, uint64_t written);

}  // namespace gate::rx

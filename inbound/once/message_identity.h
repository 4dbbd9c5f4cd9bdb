// What makes two gateway messages the same message: the same MSGID (its
// origin address and serial), or, for a message without one, what its
// sender wrote: the same names, subject, date and text. What each hop
// changes (the packet, the packed message's addresses, SEEN-BY and ^APATH
// lines) is left out, so the copy that came through a second link is the
// same message. Two messages with the same text and different MSGIDs are
// two messages.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "inbound/packets/packet_reader.h"

namespace gate::rx {

// The identity of the message whose head and text (read with its MSGID
// noted) the reader gave: an XXH64 value seeded with key, never 0. A
// message without a MSGID has its text read once more.
uint64_t IdentityOf(uint64_t key, const PackedMessage& message, const MessageText& text, PacketReader& reader);

// What the sender wrote (names, subject, date and the text without its hop
// lines), hashed with key, never 0: the identity of a message without a
// MSGID. Reads the text once more.
uint64_t SenderTextOf(uint64_t key, const PackedMessage& message, const MessageText& text, PacketReader& reader);
// The same of a text that text hands, in pieces, to its argument.
uint64_t SenderTextOf(uint64_t key, const PackedMessage& message,
                      const std::function<void(const std::function<void(std::span<const uint8_t>)>&)>& text);

// What the identity was made of, for the log: "MSGID 2:250/10 1a2b3c4d"
// or "the same names, subject, date and text".
std::string IdentityWords(const MessageText& text);

}  // namespace gate::rx

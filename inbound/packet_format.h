// FidoNet type-2 packet (FTS-0001) as rxgate reads it. Positions called
// "cursor" are 1-based byte positions in the packet file.
//
//   1 .. 58   packet header, read as one block and not looked at
//   59 ..     packed messages, one after the other
//             a zero word where a message type would stand ends the packet
//
// Packed message:
//   offset 0   2 bytes  message type (little-endian); 0 ends the packet,
//                       any other value means a message follows
//   offset 2  32 bytes  nodes, nets, attribute, cost, date: not used
//   offset 34           To name, From name, subject, text, each ended by a
//                       byte 0; no length limit is applied to any of them
//
// Bytes asked for beyond the end of the file read as 0, so a packet cut
// short ends its field in progress and then its message list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gate::rx {

constexpr int64_t kPacketHeaderLength = 58;
constexpr int64_t kFirstMessageCursor = kPacketHeaderLength + 1;
constexpr int64_t kPackedHeaderLength = 34;
constexpr uint16_t kEndOfPacketType = 0;
constexpr uint8_t kFieldEnd = 0;

// How much of a To, From or Subject field is kept: far more than any
// name or subject the gateway compares, and small enough that a field of
// any length costs bounded memory.
constexpr size_t kKeptFieldLength = 255;

}  // namespace gate::rx

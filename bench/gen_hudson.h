// A Hudson message base of many messages for the posting benchmarks,
// written in one go through the base's own layouts (hudson_format.h).
#pragma once

#include <cstdint>
#include <string>

namespace gate::bench {

// Writes the five base files into dir: messages gateway profile messages
// on board, each of blocksPerMessage text blocks (item lines, then the
// tear-line block). The last unmoved messages (all by default) are marked unmoved outgoing
// echomail, the ones before them as already moved by a scanner. False when
// a file cannot be written or the base would pass the 16-bit limits of
// message and block numbers.
bool WriteHudsonBase(const std::string& dir, uint32_t messages, uint32_t blocksPerMessage, int board,
                     uint32_t unmoved = UINT32_MAX);

}  // namespace gate::bench

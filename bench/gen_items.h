// Door items for the benchmark inputs and the gateway messages that carry
// them: records as the door keeps them, their item text, and the item in
// the gateway's uuencoded form (the length character counts whole groups,
// a 0 is written as a blank, an item whose length is a multiple of 45 gets
// one more line of a single blank, then "`" and "end").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/gateway.h"
#include "common/item_kind.h"

namespace gate::bench {

// Records as the door's export files and door files hold them.
std::vector<uint8_t> ProfileRecordFor(uint64_t seed, uint64_t item);
std::vector<uint8_t> ClassifiedRecordFor(uint64_t seed, uint64_t item);

// How many members "post.dat" names; net message i is for member
// i mod (2 kPostMembers), so half of the net messages are for a member.
constexpr uint64_t kPostMembers = 100;
std::vector<uint8_t> PostRecordFor(uint64_t member);

// The decoded text of an item, as the sender wrote it before encoding.
std::string ItemText(ItemKind kind, uint64_t seed, uint64_t item);

// The name on the begin line: the clock-named ".$$$" file of a profile or
// classified ad, the door's ".3SG" file of a net message.
std::string ItemFileName(ItemKind kind, uint64_t item);

// The encoded lines of bytes without line ends: the begin line, the data
// lines, the extra blank line when the length is a multiple of 45, "`",
// "end".
std::vector<std::string> GatewayEncode(std::string_view fileName, std::string_view bytes);

// The data lines of an encoding alone (from the line after "begin" to the
// last line that carries bytes).
std::vector<std::string> DataLines(const std::vector<std::string>& encoded);

// The body of the gateway message of one item as the gateway writes it:
// every encoded line with "+" in front, an empty line, the tear line; each
// line ended by separator.
std::string GatewayBody(ItemKind kind, uint64_t seed, uint64_t item, std::string_view separator);

}  // namespace gate::bench

// FidoNet addresses as a node's tools write them: zone:net/node, with
// ".point" for a point ("2:250/10", "2:250/10.3").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gate {

struct FidoAddress {
  uint16_t zone = 0, net = 0, node = 0, point = 0;
};

// Nothing unless zone, net and node (and the point, when a "." follows)
// are decimal numbers that fit 16 bits, with nothing else around them.
std::optional<FidoAddress> ParseAddress(std::string_view text);

// "2:250/10", or "2:250/10.3" for a point.
std::string ToText(const FidoAddress& a);

}  // namespace gate

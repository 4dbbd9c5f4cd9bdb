// The words of one line of binkd's configuration or crashmail's settings:
// blanks part them, a "quoted word" keeps its blanks, and the comment
// mark (binkd's '#', crashmail's ';') ends the line where a word would start.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fidonet_address.h"

namespace gate::node {

std::vector<std::string> SplitWords(std::string_view line, char commentMark);

// An address as binkd and crashmail write it, as node.conf does: without a
// "@domain", a ".0" point or crashmail's EXPORT marks ('!' read only, '@'
// write only, '%' feed). Nothing when it is no address.
std::optional<FidoAddress> PlainAddress(std::string_view word);

// True when word is the address text (as node.conf writes it).
bool SameAddress(std::string_view word, std::string_view address);

// Paths equal but for a last '/'.
bool SamePath(std::string_view a, std::string_view b);

}  // namespace gate::node

// The gateway's uuencoded form of a file (see gateway.h in common for the
// convention both sides share).
#pragma once

#include <string>
#include <string_view>

#include "common/screen.h"

namespace gate::tx {

// The encoded file's name: inputName up to its first ".", then ".UUE".
std::string EncodedName(std::string_view inputName);

// Clears the screen's window, then encodes inputName (a file in the current
// directory) into EncodedName() and returns the name written (an existing
// file of that name in any letter case is the one replaced). Throws
// GateFailure when the input cannot be read (53 when it is missing) or the
// output written (the output is then removed).
std::string UuencodeFile(Screen& screen, std::string_view inputName);

}  // namespace gate::tx

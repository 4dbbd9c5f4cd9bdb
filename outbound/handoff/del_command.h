// The "DEL" commands after the searches, done in-process and limited to
// what the run read: of the names given, every ordinary file that matches
// the 8.3 pattern in the current directory is removed, and when none was
// the screen shows the complaint the command interpreter would print at
// the cursor. A file that appeared since the run read the directory, or
// another spelling of a name, is not the run's to remove.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"

namespace gate::tx {

constexpr std::string_view kNothingMatched = "File not found";

// Returns the names removed. complain: whether to show the complaint when
// nothing was removed (the door's two export files are always there for
// the command interpreter: the door's reading of a missing one makes it).
std::vector<std::string> DelCommand(Screen& screen, std::string_view pattern, const std::vector<std::string>& readNames,
                                    bool complain = true);

}  // namespace gate::tx

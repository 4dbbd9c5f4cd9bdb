// The "DEL" commands whose output the run shows, done in-process: every
// ordinary file that matches the 8.3 pattern in the current directory is
// removed, and when none matched the screen shows the complaint the command
// interpreter would print at the cursor.
#pragma once

#include <string_view>

#include "screen.h"

namespace gate::tx {

constexpr std::string_view kNothingMatched = "File not found";

void DelCommand(Screen& screen, std::string_view pattern);

}  // namespace gate::tx

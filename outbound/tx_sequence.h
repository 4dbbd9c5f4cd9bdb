// The whole txgate run: the frame, the settings and their pause, the export
// files, the four searches, the removal of the consumed export files and
// the hand-off.
#pragma once

#include <string>
#include <vector>

#include "outbound/keyboard.h"
#include "outbound/tx_run.h"

namespace gate::tx {

constexpr std::string_view kBanner = "Orrindale's DuetLink Data TO EchoMail Version 1.0";

// args: the command line after the program's name; its one word names the
// configuration file. Returns the exit status (tx_exit_status.h). The screen is
// finished at every end.
int RunTxgate(TxRun& run, Keyboard& keyboard, const std::vector<std::string>& args);

}  // namespace gate::tx

// The sysop's echomail scanner, "SECHO.BAT": whatever it runs exports the
// new messages of the base. It is looked up in the current directory, then
// in the directories of PATH, in any letter case.
#pragma once

#include <optional>
#include <string>

#include "command.h"
#include "tx_run.h"

namespace gate::tx {

constexpr std::string_view kScannerName = "SECHO.BAT";

// The path of the scanner, or nothing.
std::optional<std::string> FindScanner();

// Runs the scanner at path in the current directory and waits for it: as
// a program when it is executable, else as a script of /bin/sh (the path is
// an argument, never parsed by a shell). Its standard output is discarded;
// its error lines go to the screen.
CommandResult RunScanner(TxRun& run, const std::string& path);

}  // namespace gate::tx

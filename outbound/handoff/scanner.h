// The sysop's echomail scanner, "SECHO.BAT": whatever it runs exports the
// new messages of the base. It is looked up in the current directory, then
// in the directories of PATH, in any letter case.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/command.h"
#include "outbound/tx_run.h"

namespace gate::tx {

constexpr std::string_view kScannerName = "SECHO.BAT";

// The path of the scanner, or nothing: named, when the node names one,
// else SECHO.BAT here, else on PATH.
std::optional<std::string> FindScanner(const std::string& named = {});
// Why FindScanner found none: a SECHO.BAT here that is not a file (a
// FIFO, a folder, ...) named for what it is, or none anywhere.
std::string WhyNoScanner(const std::string& named = {});

// Why the scanner at path is not safe to run as this user, or nothing: it
// runs with this user's rights (the outbound, the spool), so, as cron and
// sshd judge the files they act on, it and every folder above it must be
// owned by this user or root and writable by nobody else (a folder with
// the sticky bit may be: no one else can replace what is in it). A script
// in a door folder the board's user shares is refused so.
std::optional<std::string> WhyNotSafe(const std::string& path);

// Runs the scanner at path in the current directory and waits for it: as
// a program when it is executable, else as a script of /bin/sh (the path is
// an argument, never parsed by a shell). Its standard output is discarded;
// its error lines go to the screen, and the last few of them into
// lastLines, for the report when it fails.
CommandResult RunScanner(TxRun& run, const std::string& path, std::vector<std::string>& lastLines);

// How the scanner ended, for the screen and the log: DescribeResult's
// words, and what stands in the way of a script written with DOS line
// ends (a "#!" line that names "/bin/sh" and a carriage return).
std::string DescribeScannerResult(const CommandResult& result, const std::string& path);

}  // namespace gate::tx

// What every program of the gateway does around its run: the --log file
// opened, the run's lock taken before anything else is touched, and the
// start and the end in the log.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/event_log.h"
#include "common/run_lock.h"

namespace gate {

// Opens the log the command line asked for (a log that cannot be opened is
// said and left out), takes the lock on lockPath (waiting up to lockWait
// while another run holds it) and logs "PROGRAM VERSION started" with what
// follows. Nothing when the run goes on; otherwise the exit status to end
// with (run_lock.h).
std::optional<int> StartRun(EventLog& log, RunLock& lock, Clock& clock, std::string_view program,
                            const std::optional<std::string>& logPath,
                            const std::string& lockPath, std::string_view what,
                            std::chrono::milliseconds lockWait = std::chrono::milliseconds{0});

// Logs "PROGRAM ended, exit status N" and gives the status back.
int EndRun(EventLog& log, std::string_view program, int status);

}  // namespace gate

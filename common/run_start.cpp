/*
 * Brackets a run with its log lines: StartRun opens the log, takes the lock and logs the start,
 * and EndRun logs the exit status.
 */
#include "common/run_start.h"

#include "common/program_options.h"

namespace gate {

std::optional<int> StartRun(EventLog& log, RunLock& lock, Clock& clock, std::string_view program,
                            const std::optional<std::string>& logPath,
                            const std::string& lockPath, std::string_view what,
                            std::chrono::milliseconds lockWait) {
  OpenLogOrSay(log, logPath, program, clock);
  // Comes after the log is opened so that a refusal can be logged too; a refused run logs no
  // "started" line.
  if (auto refused = TakeRunLockOrSay(lock, lockPath, program, log, &clock, lockWait)) {
    return refused;
  }
  std::string line(program);
  line += ' ';
  line += kVersion;
  line += " started";
  if (!what.empty()) {
    line += ' ';
    line += what;
  }
  log.Event(line);
  return std::nullopt;
}

int EndRun(EventLog& log, std::string_view program, int status) {
  std::string line(program);
  line += " ended, exit status ";
  line += std::to_string(status);
  log.Event(line);
  // Handed back unchanged, so a caller can log and return in one statement.
  return status;
}

}  // namespace gate

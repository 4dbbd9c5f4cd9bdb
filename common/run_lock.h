// One run at a time in a door directory: a program holds an advisory lock
// on a small file of its own there for the whole run. The file is hidden
// (a leading "."), so no search of the programs ever finds it, and it is
// harmless when left behind: the lock goes with the process, however the
// process ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "unique_fd.h"

namespace gate {

class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  enum class Result { kTaken, kHeldElsewhere, kFailed };

  // Takes the lock on path (created when missing; a symbolic link is not
  // followed). kHeldElsewhere when another process holds it; kFailed with
  // the errno in err when the file cannot be opened or locked.
  Result Take(const std::string& path, int& err);

 private:
  UniqueFd fd_;
};

// The exit statuses of a run the lock refuses, the same in every program.
constexpr int kExitRunElsewhere = 2;  // another run holds it: nothing done, that run does it
constexpr int kExitLockNotTaken = 1;  // the lock file cannot be opened or locked

class EventLog;

// Takes the run's lock on name in the working directory (the door
// directory). When another run holds it, or it cannot be had, says so on
// one line of standard error and in the log and gives the exit status the
// program ends with: kExitRunElsewhere or kExitLockNotTaken.
std::optional<int> TakeRunLockOrSay(RunLock& lock, const std::string& name,
                                    std::string_view program, EventLog& log);

}  // namespace gate

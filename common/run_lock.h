// One run at a time in a door directory: a program holds an advisory lock
// on a small file of its own there for the whole run. The file is hidden
// (a leading "."), so no search of the programs ever finds it, and it is
// harmless when left behind: the lock goes with the process, however the
// process ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <chrono>

#include "common/clock.h"
#include "common/status.h"
#include "common/unique_fd.h"

namespace gate {

class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  enum class Result { kTaken, kHeldElsewhere, kFailed };

  // Takes the lock on path (created when missing, with the group of a
  // shared folder; a symbolic link or anything but a regular file is
  // refused). kHeldElsewhere when another process holds it; kFailed when
  // the file cannot be opened or locked, with failure() saying why, and
  // refusal() too when it is a symbolic link.
  Result Take(const std::string& path);
  // As Take, but while another process holds the lock it tries again every
  // tenth of a second until wait has passed (the clock's sleeps).
  Result TakeWithin(const std::string& path, std::chrono::milliseconds wait, Clock& clock);
  // Lets the lock go: the run hands what it guards to a program it starts.
  void Release() { fd_.reset(); }
  bool held() const { return fd_.valid(); }
  // Why the last Take did not follow the symbolic link at its path; empty
  // when it met none.
  const std::string& refusal() const { return refusal_; }
  // What kept the last Take from the lock: the step "lock", its path and
  // the errno (EINVAL for what is no regular file); ok after any other end.
  const Status& failure() const { return failure_; }

 private:
  UniqueFd fd_;
  std::string refusal_;
  Status failure_;
};

// The exit statuses of a run the lock refuses, the same in every program.
// Another run's lock has a status of its own, apart from every other end of
// rxgate, txgate and gatescan, so a caller tells it from "something was
// kept" by the status alone.
constexpr int kExitRunElsewhere = 5;  // another run holds it: nothing done, that run does it
constexpr int kExitLockNotTaken = 1;  // the lock file cannot be opened or locked

// The lock every program that reads or writes a Hudson base takes in the
// base's folder, around everything it does with the base (txgate posting,
// gatescan scanning, any other tool that joins): one writer at a time, and
// no reader of a half-made posting. A program that starts another one on
// the base (txgate its scanner) lets it go first.
constexpr std::string_view kBaseLockName = ".msgbase.lock";
// How long a run waits for another to be done with the base before it
// gives up and leaves its work for the next run.
constexpr std::chrono::seconds kBaseLockWait{60};
std::string BaseLockPath(const std::string& baseDir);

class EventLog;

// Takes the run's lock on name in the working directory (the door
// directory), or on the base's lock, waiting up to wait (the clock's
// sleeps) while another run holds it. When another run still holds it, or
// it cannot be had, says so on one line of standard error and in the log
// and gives the exit status the program ends with: kExitRunElsewhere or
// kExitLockNotTaken; a symbolic link at the name of a lock in the working
// directory (a '?' line: left for the sysop) kExitDoorLinkRefused.
std::optional<int> TakeRunLockOrSay(RunLock& lock, const std::string& name,
                                    std::string_view program, EventLog& log,
                                    Clock* clock = nullptr,
                                    std::chrono::milliseconds wait = std::chrono::milliseconds{0});

}  // namespace gate

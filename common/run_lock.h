// One run at a time in a door directory: a program holds an advisory lock
// on a small file of its own there for the whole run. The file is hidden
// (a leading "."), so no search of the programs ever finds it, and it is
// harmless when left behind: the lock goes with the process, however the
// process ends.
#pragma once

#include <string>

namespace gate {

class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  enum class Result { kTaken, kHeldElsewhere, kFailed };

  // Takes the lock on path (created when missing; a symbolic link is not
  // followed). kHeldElsewhere when another process holds it; kFailed with
  // the errno in err when the file cannot be opened or locked.
  Result Take(const std::string& path, int& err);

 private:
  int fd_ = -1;
};

}  // namespace gate

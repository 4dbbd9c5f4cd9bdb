#include "run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "event_log.h"

namespace gate {

RunLock::Result RunLock::Take(const std::string& path, int& err) {
  err = 0;
  // O_CLOEXEC: the archivers and the scanner the run starts must not hold
  // the lock after the run has ended.
  UniqueFd file(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644));
  if (!file) {
    err = errno;
    return Result::kFailed;
  }
  while (flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Result::kHeldElsewhere;
    err = errno;
    return Result::kFailed;
  }
  fd_ = std::move(file);
  return Result::kTaken;
}

std::optional<int> TakeRunLockOrSay(RunLock& lock, const std::string& name,
                                    std::string_view program, EventLog& log) {
  int err = 0;
  std::string line;
  int status = 0;
  switch (lock.Take(name, err)) {
    case RunLock::Result::kTaken:
      return std::nullopt;
    case RunLock::Result::kHeldElsewhere:
      line = "another " + std::string(program) +
             " runs in this directory (it holds " + name + "): nothing done";
      status = kExitRunElsewhere;
      break;
    case RunLock::Result::kFailed:
      line = "lock " + name + " not taken: " + std::strerror(err) + "; nothing done";
      status = kExitLockNotTaken;
      break;
  }
  std::fprintf(stderr, "%s: %s\n", std::string(program).c_str(), line.c_str());
  log.Error(line);
  return status;
}

}  // namespace gate

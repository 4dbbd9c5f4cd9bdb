/*
 * Takes the advisory lock that keeps two runs apart and puts a refusal into words. Take makes one
 * attempt without waiting, TakeWithin repeats it with sleeps between, and TakeRunLockOrSay picks
 * one of the two and turns the result into a line and an exit status. The lock belongs to the open
 * descriptor, so the RunLock must live as long as the work it guards.
 */
#include "common/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/door_file.h"
#include "common/event_log.h"
#include "common/folder_of.h"

namespace gate {

RunLock::Result RunLock::Take(const std::string& path) {
  failure_ = Status();
  refusal_.clear();
  // Opened close-on-exec: the archivers and the scanner the run starts
  // must not hold the lock after the run has ended.
  OpenedFile opened = OpenDoorFile(path, O_RDWR | O_CREAT, 0644, LinkRule::kNever);
  refusal_ = opened.linkRefusal;
  if (!opened.ok()) {
    // For a non-regular file opened.err may be whatever the open gave, such as ENXIO for a socket;
    // EINVAL stands for all of them.
    failure_ = Status::FromErrno(opened.notRegular.empty() ? opened.err : EINVAL, "lock", path);
    return Result::kFailed;
  }
  // LOCK_NB makes a held lock come back at once as EWOULDBLOCK; a signal only means another try.
  // When another holds it, failure_ stays ok, which tells that end from kFailed.
  while (flock(opened.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Result::kHeldElsewhere;
    failure_ = Status::FromErrno(errno, "lock", path);
    return Result::kFailed;
  }
  fd_ = std::move(opened.fd);
  return Result::kTaken;
}

RunLock::Result RunLock::TakeWithin(const std::string& path, std::chrono::milliseconds wait,
                                    Clock& clock) {
  constexpr std::chrono::milliseconds kStep{100};
  // Counts the sleeps asked for, not time measured. The try comes before the test, so a wait of 0
  // still tries once, and 250 ms gives four tries, at 0, 100, 200 and 300.
  for (std::chrono::milliseconds waited{0};; waited += kStep) {
    const Result result = Take(path);
    if (result != Result::kHeldElsewhere || waited >= wait) return result;
    clock.Sleep(kStep);
  }
}

std::string BaseLockPath(const std::string& baseDir) {
  // An empty baseDir means the working directory; without the "." the path would start at the
  // root.
  return (baseDir.empty() ? std::string(".") : baseDir) + "/" + std::string(kBaseLockName);
}

namespace {

// The folder a lock file is made in, whole, for the line that says the
// lock could not be had.
std::string AbsoluteFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder.front() == '/') return folder;
  char cwd[4096];
  // Without a working directory to name, the relative folder must do for the message.
  if (getcwd(cwd, sizeof cwd) == nullptr) return folder;
  return folder == "." ? std::string(cwd) : std::string(cwd) + "/" + folder;
}

}  // namespace

std::optional<int> TakeRunLockOrSay(RunLock& lock, const std::string& name,
                                    std::string_view program, EventLog& log, Clock* clock,
                                    std::chrono::milliseconds wait) {
  std::string line;
  int status = 0;
  // Without a clock or with a wait of 0 there is one attempt, and the line for a held lock then
  // names the program instead of the time waited.
  const bool waits = clock != nullptr && wait.count() > 0;
  bool warning = false;
  switch (waits ? lock.TakeWithin(name, wait, *clock) : lock.Take(name)) {
    case RunLock::Result::kTaken:
      return std::nullopt;
    case RunLock::Result::kHeldElsewhere:
      if (waits) {
        // Whole seconds, cut and not rounded: 1500 ms reads as "1 s".
        line = "another run still holds " + name + " after " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) +
               " s: nothing done";
      } else {
        line = "another " + std::string(program) +
               " runs in this directory (it holds " + name + "): nothing done";
      }
      status = kExitRunElsewhere;
      break;
    case RunLock::Result::kFailed:
      if (!lock.refusal().empty()) {
        line = "lock " + name + " not taken in " + AbsoluteFolderOf(name) + ": " + lock.refusal() +
               "; nothing done (remove the link)";
        // A link in the door directory is left for the sysop as any other
        // there; one at the base's lock stays an error of the program's.
        const bool inDoor = name.find('/') == std::string::npos;
        status = inDoor ? kExitDoorLinkRefused : kExitLockNotTaken;
        warning = inDoor;
        break;
      }
      line = "lock " + name + " not taken in " + AbsoluteFolderOf(name) + ": " + lock.failure().Words() +
             "; nothing done (the folder must exist and this user must be able to write it)";
      status = kExitLockNotTaken;
      break;
  }
  std::fprintf(stderr, "%s: %s\n", std::string(program).c_str(), line.c_str());
  if (warning) {
    log.Warning(line);
  } else {
    log.Error(line);
  }
  return status;
}

}  // namespace gate

/*
 * Opens the info file for writing and tries to lock one byte, sleeping between tries while another
 * holds it; the descriptor that carries the lock then moves into the object.
 */
#include "common/msginfo_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/regular_file.h"

namespace gate::hudson {
namespace {

// 0 taken, EAGAIN held elsewhere, else the errno.
int LockByte(int fd) {
  // The braces also zero l_pid, which F_OFD_SETLK requires.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kInfoLockByte;
  lock.l_len = 1;
  int command = F_OFD_SETLK;
  for (;;) {
    if (fcntl(fd, command, &lock) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return EAGAIN;
    // The test of command lets the fallback happen once: EINVAL from F_SETLK is returned instead
    // of looping.
    if (errno == EINVAL && command == F_OFD_SETLK) {
      command = F_SETLK;  // a kernel without them: the process's lock
      continue;
    }
    return errno;
  }
}

}  // namespace

MsgInfoLock::Result MsgInfoLock::TakeWithin(const std::string& path, std::chrono::milliseconds wait, Clock& clock) {
  failure_ = Status();
  if (fd_) return Result::kTaken;
  auto failed = [&](int err) {
    failure_ = Status::FromErrno(err, "lock byte 406 of", path);
    return Result::kFailed;
  };
  // Opened for writing: a write lock needs it.
  OpenedFile opened = OpenRegularFile(path, O_RDWR | O_NOFOLLOW);
  if (!opened.ok()) {
    if (opened.notRegular.empty() && opened.err == ENOENT) return Result::kNoFile;
    return failed(opened.notRegular.empty() ? opened.err : EINVAL);
  }
  constexpr std::chrono::milliseconds kStep{100};
  // The time counted is the sleeps asked for, and each try comes before the check: a wait of 0
  // tries once, 250 ms tries at 0, 100, 200 and 300.
  for (std::chrono::milliseconds waited{0};; waited += kStep) {
    const int result = LockByte(opened.fd.get());
    if (result == 0) {
      fd_ = std::move(opened.fd);
      return Result::kTaken;
    }
    if (result != EAGAIN) return failed(result);
    if (waited >= wait) return Result::kHeldElsewhere;
    clock.Sleep(kStep);
  }
}

}  // namespace gate::hudson

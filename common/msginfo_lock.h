// The lock every writer of a Hudson base knows: before it adds a message,
// a DOS-era message-base library takes a write lock on byte 406 of
// MSGINFO.BBS, the one byte past its record, and holds it while it writes
// the message and the counters. A BBS, a tosser or an editor that shares
// the base with the gateway takes that byte, not .msgbase.lock, so the
// gateway's writers take it too (txgate's postings and their settling,
// gatescan's marks), besides the folder's lock file that the gateway's
// own programs share.
//
// An open-file-description lock (F_OFD_SETLK): it belongs to this open
// file, so closing another descriptor of MSGINFO.BBS (a read of the
// counters) does not let it go as a process-wide POSIX lock would; it
// conflicts with the POSIX byte locks a DOS emulator or another program
// takes on the same byte. A kernel without such locks gets the POSIX lock.
#pragma once

#include <chrono>
#include <string>

#include "common/clock.h"
#include "common/status.h"
#include "common/unique_fd.h"

namespace gate::hudson {

constexpr long kInfoLockByte = 406;

class MsgInfoLock {
 public:
  MsgInfoLock() = default;
  MsgInfoLock(const MsgInfoLock&) = delete;
  MsgInfoLock& operator=(const MsgInfoLock&) = delete;

  enum class Result {
    kTaken,
    kNoFile,         // no MSGINFO.BBS at path (nothing is made here)
    kHeldElsewhere,  // another open file held the byte all the wait
    kFailed,         // not a regular file, or not openable or lockable: failure()
  };

  // Locks byte 406 of the MSGINFO.BBS at path, trying again every tenth
  // of a second (the clock's sleeps) until wait has passed while another
  // holds it. Taken already: kTaken at once.
  Result TakeWithin(const std::string& path, std::chrono::milliseconds wait, Clock& clock);
  void Release() { fd_.reset(); }
  bool held() const { return fd_.valid(); }
  // Why the last TakeWithin failed: the step "lock byte 406 of", the path
  // and the errno (EINVAL for what is no regular file); ok otherwise.
  const Status& failure() const { return failure_; }

 private:
  UniqueFd fd_;
  Status failure_;
};

}  // namespace gate::hudson

/*
 * Gets the base's lock for a stretch of work and brings the base and the journal up to date before
 * the caller reads either. TakeBase() may be called again at will: a lock already held returns at
 * once, and a busy base is remembered in run.baseBusy, so later calls fail without another wait.
 */
#include "base_lock.h"

#include <chrono>

#include "door_journal.h"
#include "failure.h"
#include "hudson_post.h"

namespace gate::tx {

bool TakeBase(TxRun& run) {
  if (run.baseLock.held()) return true;
  if (run.baseBusy) return false;
  const std::string& dir = run.settings.messagePath;
  const std::string path = BaseLockPath(dir);
  int err = 0;
  switch (run.baseLock.TakeWithin(path, kBaseLockWait, run.clock, err)) {
    case RunLock::Result::kTaken:
      break;
    case RunLock::Result::kHeldElsewhere: {
      const std::string line =
          "message base " + dir + " busy: another program held its lock " + path + " for " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kBaseLockWait).count()) +
          " s; nothing more is posted or removed, the next run goes on";
      run.log.Warning(line);
      run.screen.SetColour(kLightRed);
      run.screen.WriteLine(line);
      run.kept = true;
      run.baseBusy = true;
      return false;
    }
    case RunLock::Result::kFailed:
      throw GateFailure::FromErrno(err, "lock", path,
                                   "the folder of the message base (MessagePath) must exist and this user must be "
                                   "able to write it");
  }
  SettleBase(run);
  if (run.journal) {
    // Read under the lock, when other runs have finished appending; Compact() then goes by what
    // Load() found.
    run.journal->Load();
    run.journal->Compact();
  }
  return true;
}

void ReleaseBase(TxRun& run) { run.baseLock.Release(); }

}  // namespace gate::tx

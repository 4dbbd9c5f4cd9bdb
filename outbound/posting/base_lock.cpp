#include "outbound/posting/base_lock.h"

#include <chrono>

#include "outbound/door_journal.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "outbound/posting/hudson_post.h"

namespace gate::tx {

namespace {

void SayBusy(TxRun& run, const std::string& what) {
  const std::string line = "message base " + run.settings.messagePath + " busy: another program held " + what +
                           " for " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kBaseLockWait).count()) +
                           " s; nothing more is posted or removed, the next run goes on";
  run.log.Warning(line);
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(line);
  run.base.busy = true;
}

// Whoever takes the base first sees it, and the door's journal, whole: a
// batch cut short undone or completed, the journal read again (another
// run may have written it) and rewritten without what no longer counts.
void SettleBaseAndJournal(TxRun& run) {
  SettleBase(run);
  if (run.journal) {
    run.journal->Load();
    run.journal->Compact();
  }
}

}  // namespace

bool TakeInfoByte(TxRun& run) {
  if (run.base.infoByte.held()) return true;
  const std::optional<std::string> info = FindIgnoringCase(run.settings.messagePath, hudson::kInfoFile);
  if (!info) return true;
  switch (run.base.infoByte.TakeWithin(*info, kBaseLockWait, run.clock)) {
    case hudson::MsgInfoLock::Result::kTaken:
    case hudson::MsgInfoLock::Result::kNoFile:
      return true;
    case hudson::MsgInfoLock::Result::kHeldElsewhere:
      SayBusy(run, "byte 406 of " + *info + " (the lock a BBS takes to post)");
      return false;
    case hudson::MsgInfoLock::Result::kFailed:
      break;
  }
  throw run.base.infoByte.failure().ToFailure();
}

bool TakeAndSettleBase(TxRun& run) {
  if (run.base.lock.held()) return true;
  if (run.base.busy) return false;
  const std::string& dir = run.settings.messagePath;
  const std::string path = BaseLockPath(dir);
  switch (run.base.lock.TakeWithin(path, kBaseLockWait, run.clock)) {
    case RunLock::Result::kTaken:
      break;
    case RunLock::Result::kHeldElsewhere:
      SayBusy(run, "its lock " + path);
      return false;
    case RunLock::Result::kFailed:
      throw run.base.lock.failure().ToFailure(
          "the folder of the message base (MessagePath) must exist and this user must be able to write it");
  }
  if (!TakeInfoByte(run)) {
    run.base.lock.Release();
    return false;
  }
  SettleBaseAndJournal(run);
  return true;
}

void ReleaseBase(TxRun& run) {
  run.base.infoByte.Release();
  run.base.lock.Release();
}

}  // namespace gate::tx

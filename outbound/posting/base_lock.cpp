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
  run.kept = true;
  run.baseBusy = true;
}

}  // namespace

bool TakeInfoByte(TxRun& run) {
  if (run.infoLock.held()) return true;
  const std::optional<std::string> info = FindIgnoringCase(run.settings.messagePath, hudson::kInfoFile);
  if (!info) return true;
  switch (run.infoLock.TakeWithin(*info, kBaseLockWait, run.clock)) {
    case hudson::MsgInfoLock::Result::kTaken:
    case hudson::MsgInfoLock::Result::kNoFile:
      return true;
    case hudson::MsgInfoLock::Result::kHeldElsewhere:
      SayBusy(run, "byte 406 of " + *info + " (the lock a BBS takes to post)");
      return false;
    case hudson::MsgInfoLock::Result::kFailed:
      break;
  }
  throw run.infoLock.failure().ToFailure();
}

bool TakeBase(TxRun& run) {
  if (run.baseLock.held()) return true;
  if (run.baseBusy) return false;
  const std::string& dir = run.settings.messagePath;
  const std::string path = BaseLockPath(dir);
  switch (run.baseLock.TakeWithin(path, kBaseLockWait, run.clock)) {
    case RunLock::Result::kTaken:
      break;
    case RunLock::Result::kHeldElsewhere:
      SayBusy(run, "its lock " + path);
      return false;
    case RunLock::Result::kFailed:
      throw run.baseLock.failure().ToFailure(
          "the folder of the message base (MessagePath) must exist and this user must be able to write it");
  }
  if (!TakeInfoByte(run)) {
    run.baseLock.Release();
    return false;
  }
  SettleBase(run);
  if (run.journal) {
    run.journal->Load();
    run.journal->Compact();
  }
  return true;
}

void ReleaseBase(TxRun& run) {
  run.infoLock.Release();
  run.baseLock.Release();
}

}  // namespace gate::tx

// One posting as a batch of its own, noted in no journal, after settling a
// batch cut short: what the posting tests, the Hudson fuzz target and
// bench_post post an item with. Either the whole message is in the base or
// the base is as it was; a refused item throws GateFailure (Disk full).
#pragma once

#include <string>
#include <string_view>

#include "common/dos_names.h"
#include "common/failure.h"
#include "common/hudson_format.h"
#include "common/item_kind.h"
#include "outbound/posting/base_lock.h"
#include "outbound/posting/hudson_post.h"
#include "outbound/tx_run.h"

namespace gate::tx::testing {

inline void PostItem(TxRun& run, std::string_view itemName, ItemKind kind) {
  if (run.board < 1 || run.board > hudson::kBoards) {
    throw GateFailure(kBadFileName, "post on board " + std::to_string(run.board) + " (boards are 1 to 200)",
                      run.settings.messagePath);
  }
  // Byte 406 held for the posting and its settling, and let go after
  // unless the caller held it.
  struct LetGo {
    TxRun& run;
    bool keep;
    ~LetGo() {
      if (!keep) run.base.infoByte.Release();
    }
  } letGo{run, run.base.infoByte.held()};
  if (!TakeInfoByte(run)) {
    throw GateFailure(kPathFileAccessError, "lock byte 406 of",
                      ResolveName(run.settings.messagePath, hudson::kInfoFile), "another program holds it");
  }
  SettleBase(run);
  PostingBatch batch(run, nullptr);
  const PostOutcome outcome = batch.Post(itemName, kind);
  if (outcome.refusal != Refusal::kNone) {
    throw GateFailure(kDiskFull, "post of " + std::string(itemName) + " refused: " + outcome.why,
                      run.settings.messagePath);
  }
  batch.Commit();
}

}  // namespace gate::tx::testing

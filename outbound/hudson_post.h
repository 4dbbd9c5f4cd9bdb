// Appending one gateway message to the Hudson message base.
#pragma once

#include <string>
#include <string_view>

#include "item_kind.h"
#include "tx_run.h"

namespace gate::tx {

// Posts the item file itemName (current directory) as a message from and to
// DUETLINK with the kind's subject on run.board of the base in MessagePath.
// Either the whole message is in the base or the base is as it was before
// the call; on failure throws GateFailure after putting the base back.
void PostItem(TxRun& run, std::string_view itemName, ItemKind kind);

}  // namespace gate::tx

// Turning what the door exported into item files: every record of
// "profile.3pr" and "match.3cl" as item text, and every outgoing net message
// byte for byte, uuencoded, each line with "+" in front, under a new clock
// name with ".PRO", ".CLA" or ".3JS".
#pragma once

#include <string>

#include "tx_run.h"

namespace gate::tx {

// One ".PRO" item file per record of every file named "profile.3pr" in
// any letter case; each is removed once its items are on disk. A missing
// export file is created empty and nothing is exported; one without a whole
// record is noted in run.exportsLeft.
void ExportProfiles(TxRun& run);
// The same for "match.3cl" and ".CLA", without progress lines.
void ExportClassifieds(TxRun& run);
// One ".3JS" item file for the net message file name (as found), which is
// removed once the item is on disk.
void PrepareNetMessage(TxRun& run, const std::string& name);

}  // namespace gate::tx

// Turning what the door exported into item files: every record of
// "profile.3pr" and "match.3cl" as item text, and every outgoing net message
// byte for byte, uuencoded, each line with "+" in front, under a new clock
// name with ".PRO", ".CLA" or ".3JS".
#pragma once

#include <string>

#include "tx_run.h"

namespace gate::tx {

// One ".PRO" item file per record of "profile.3pr", then "DEL PROFILE.3PR".
// A missing export file is created empty and nothing is exported.
void ExportProfiles(TxRun& run);
// The same for "match.3cl" and ".CLA", without progress lines.
void ExportClassifieds(TxRun& run);
// One ".3JS" item file for the net message file name (as found), which is
// then removed.
void PrepareNetMessage(TxRun& run, const std::string& name);

}  // namespace gate::tx

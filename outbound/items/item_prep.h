// Turning what the door exported into item files: every record of
// "profile.3pr" and "match.3cl" as item text, and every outgoing net message
// byte for byte, uuencoded, each line with "+" in front, under a new clock
// name with ".PRO", ".CLA" or ".3JS".
#pragma once

#include <string>
#include <vector>

#include "outbound/tx_run.h"

namespace gate::tx {

// What the export phase leaves for the removals after the searches and
// for the run's exit status.
struct ExportPhase {
  // Export files it read that held no whole record (or that it made
  // empty): the only ones the removals after the searches may take.
  std::vector<std::string> withoutRecords{};
  // A folder, FIFO or link stood under an export file's name: said and
  // left for the sysop (exit status 2).
  bool notAFileLeft = false;
};

// One ".PRO" item file per record of every file named "profile.3pr" in
// any letter case, each record once whatever stops a run (the journal
// knows which a run before made); each export file is removed once its
// items are on disk, unless the door added to it meanwhile. One without a
// whole record is noted in phase.withoutRecords; a folder, FIFO or link of
// that name is said and left.
void ExportProfiles(TxRun& run, ExportPhase& phase);
// The same for "match.3cl" and ".CLA", without progress lines.
void ExportClassifieds(TxRun& run, ExportPhase& phase);
// One ".3JS" item file for the net message file name (as found), which is
// removed once the item is on disk; one a run before made is not made
// again.
void MakeItemAndRemoveNetMessage(TxRun& run, const std::string& name);

}  // namespace gate::tx

// The end of every run that got through its searches: the echomail scanner
// when the run handled anything, then the clean-up the settings ask for.
#pragma once

#include "outbound/posting/posting_round.h"
#include "outbound/tx_exit_status.h"
#include "outbound/tx_run.h"

namespace gate::tx {

// The scanner is called when the base holds messages that wait for it:
// this run's postings, or those a run before kept for it. Only once it has
// exited 0 and every message it was handed is marked moved (exported) do
// the item files go (DeleteDataFiles yes), and the base with them
// (DeleteMessageBase yes) unless another run has posted into it since.
struct HandOffOutcome {
  int status;        // the exit status of what the hand-off found
  bool baseRemoved;  // the base went: the round's held items may go into a new one
};
HandOffOutcome HandOff(TxRun& run, const PostingRound& round);

}  // namespace gate::tx

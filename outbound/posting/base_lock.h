// The base's lock for a txgate run: taken (with a bounded wait) before the
// run reads or writes the Hudson base, let go while the scanner runs (which
// takes it itself), taken again for the checks and the removals after.
// Whoever takes it first settles a batch of postings that a run cut short,
// so the run sees the base, and its door's journal, whole.
#pragma once

#include "outbound/tx_run.h"

namespace gate::tx {

// Takes the lock in MessagePath (BaseLockPath), waiting up to
// kBaseLockWait while another program holds it, and byte 406; then
// settles a batch a run cut short (writing the base) and reads the
// journal again and compacts it (rewriting it). Nothing more while the run
// holds the base already. False when another program held it all the
// while: said in the window and in the log, and the run's items wait for
// the next run (run.base.busy, exit status 2); the run does not wait for
// it again. Throws
// GateFailure when the lock file cannot be made or locked.
bool TakeAndSettleBase(TxRun& run);

// Takes byte 406 of the base's MSGINFO.BBS (msginfo_lock.h) once the file
// is there, with the same bounded wait; nothing while there is none. False
// when another program held it all the while (said as for the base's lock).
// Throws GateFailure when it cannot be locked.
bool TakeInfoByte(TxRun& run);

// Lets both locks go, for the scanner.
void ReleaseBase(TxRun& run);

}  // namespace gate::tx

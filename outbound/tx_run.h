// What every phase of one txgate run reads: the platform it runs on, the
// settings read once at the start, the door's journal, the hold on the
// base, and the run's outcome. What a phase changes beyond that is its own
// (ExportPhase in item_prep.h, PostingRound in posting_round.h).
#pragma once

#include <chrono>
#include <string>

#include "common/clock.h"
#include "common/command.h"
#include "common/event_log.h"
#include "common/msginfo_lock.h"
#include "common/run_lock.h"
#include "common/screen.h"
#include "common/settings.h"
#include "outbound/disk_sync.h"

namespace gate::tx {

class DoorJournal;

// How long SECHO.BAT may run unless a setting says otherwise: a scan of a
// whole base takes seconds; one that hangs must not hold the door's lock.
constexpr std::chrono::seconds kScannerTime{900};

// The base's two locks while the run holds them (base_lock.h), let go for
// the scanner and at the run's end.
struct BaseHold {
  // The lock of the base in MessagePath, held while the run reads or
  // writes the base.
  RunLock lock{};
  // Byte 406 of MSGINFO.BBS, the lock the base's other writers (the BBS)
  // take, held with lock once the base has its MSGINFO.BBS.
  hudson::MsgInfoLock infoByte{};
  // Another program held one of them all the wait: not tried again this
  // run, and the run ends with exit status 2.
  bool busy = false;
  // A batch of postings could not be put back: its record stays beside
  // the base for the next run to settle, and the run ends with exit
  // status 2.
  bool batchKept = false;
};

struct TxRun {
  Screen& screen;
  Clock& clock;
  CommandRunner& runner;
  Settings settings{};
  int board = 0;  // BoardNumber as a whole number, checked 1..200
  // The --log file: one line per export, item posted, scanner run and
  // error report.
  EventLog& log = EventLog::Disabled();
  DiskCommit& disk = PosixDiskCommit::Instance();
  // The scanner the node names (--scanner): no SECHO.BAT is looked for
  // then. Empty: the door directory's, else the first on PATH.
  std::string scanner{};
  // How long the scanner may run (--scanner-time) before it is ended.
  std::chrono::seconds scannerTime{kScannerTime};
  // The door directory's journal: what was exported, what is in the base.
  // None in a run that only posts.
  DoorJournal* journal = nullptr;
  BaseHold base{};
  // The run's outcome: it had messages for the scanner.
  bool workDone = false;
};

}  // namespace gate::tx

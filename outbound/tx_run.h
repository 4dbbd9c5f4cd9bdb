// What one txgate run shares between its steps: the settings read once at
// the start, and the platform (screen, clock, programs).
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/command.h"
#include "outbound/disk_sync.h"
#include "common/event_log.h"
#include "common/msginfo_lock.h"
#include "common/run_lock.h"
#include "common/screen.h"
#include "common/settings.h"

namespace gate::tx {

class DoorJournal;

// How long SECHO.BAT may run unless a setting says otherwise: a scan of a
// whole base takes seconds; one that hangs must not hold the door's lock.
constexpr std::chrono::seconds kScannerTime{900};

struct TxRun {
  Screen& screen;
  Clock& clock;
  CommandRunner& runner;
  Settings settings{};
  int board = 0;          // BoardNumber as a whole number, checked 1..200
  bool workDone = false;  // the run had messages for the scanner
  // The --log file: one line per export, item posted, scanner run and
  // error report.
  EventLog& log = EventLog::Disabled();
  // The base files the postings of this run wrote, by the names they were
  // opened under: what the hand-off removes when asked to.
  std::vector<std::string> postedBaseFiles{};
  // Export files this run read that held no whole record (or that it made
  // empty): the only ones the removals after the searches may take.
  std::vector<std::string> exportsLeft{};
  DiskCommit& disk = PosixDiskCommit::Instance();
  // The lock of the base in MessagePath, held while the run reads or
  // writes the base (base_lock.h).
  RunLock baseLock{};
  // Byte 406 of MSGINFO.BBS, the lock the base's other writers (the BBS)
  // take, held with baseLock once the base has its MSGINFO.BBS.
  hudson::MsgInfoLock infoLock{};
  bool baseBusy = false;  // another program held it all the wait: not tried again
  // The door directory's journal: what was exported, what is in the base.
  // None in a run that only posts.
  DoorJournal* journal = nullptr;
  // Something was kept for the next run or the sysop (exit status 2).
  bool kept = false;
  // Items held for a base with room (this base is full), and whether the
  // hand-off removed the base: they then go into a new one.
  size_t heldForRoom = 0;
  bool baseRemoved = false;
  // The scanner the node names (--scanner): no SECHO.BAT is looked for
  // then. Empty: the door directory's, else the first on PATH.
  std::string scanner{};
  // How long the scanner may run (--scanner-time) before it is ended.
  std::chrono::seconds scannerTime{kScannerTime};

  void NotePostedBaseFile(const std::string& path) {
    if (std::find(postedBaseFiles.begin(), postedBaseFiles.end(), path) == postedBaseFiles.end()) {
      postedBaseFiles.push_back(path);
    }
  }
};

}  // namespace gate::tx

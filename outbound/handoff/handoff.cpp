#include "outbound/handoff/handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "outbound/posting/base_lock.h"
#include "outbound/door_journal.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/find_file.h"
#include "common/hudson_format.h"
#include "outbound/posting/hudson_undo.h"
#include "common/item_kind.h"
#include "common/regular_file.h"
#include "outbound/handoff/scanner.h"
#include "outbound/screen_layout.h"
#include "common/settings.h"

namespace gate::tx {
namespace {

// A text on one row below the window: cut so that it never runs on into
// the rows below (the sysop reads the whole of it in the log).
void WriteOnOneRow(Screen& screen, int row, std::string text) {
  if (text.size() > static_cast<size_t>(kScreenCols)) text = text.substr(0, kScreenCols - 3) + "...";
  screen.GotoXY(row, 1);
  screen.Write(text);
}

std::string Messages(uint64_t count) { return std::to_string(count) + (count == 1 ? " message" : " messages"); }

// The base's headers: how many, and how many of them still wait for the
// scanner (echomail not yet moved, not deleted), among the first `within`
// and after them.
struct Waiting {
  uint64_t headers = 0;
  uint64_t within = 0;
  uint64_t after = 0;
};

Waiting CountWaiting(const std::string& dir, uint64_t within) {
  Waiting waiting;
  const std::optional<std::string> found = FindIgnoringCase(dir, hudson::kHeaderFile);
  if (!found) return waiting;
  OpenedFile opened = OpenRegularFile(*found, O_RDONLY);
  if (!opened.ok()) {
    if (!opened.notRegular.empty()) throw GateFailure(kPathFileAccessError, "open", *found, opened.Why());
    throw GateFailure::FromErrno(opened.err, "open", *found);
  }
  constexpr size_t kSlice = 2048;
  std::vector<uint8_t> slice(kSlice * hudson::kHeaderLength);
  for (uint64_t offset = 0;;) {
    size_t got = 0;
    if (int err = PreadFull(opened.fd.get(), offset, slice.data(), slice.size(), got)) {
      throw GateFailure::FromErrno(err, "read", *found);
    }
    for (size_t at = 0; at + hudson::kHeaderLength <= got; at += hudson::kHeaderLength) {
      const uint8_t attributes = slice[at + hudson::kHdrMsgAttr];
      if ((attributes & hudson::kAttrUnmovedEcho) && !(attributes & hudson::kAttrDeleted)) {
        ++(waiting.headers < within ? waiting.within : waiting.after);
      }
      ++waiting.headers;
    }
    if (got < slice.size()) return waiting;
    offset += got;
  }
}

// Whether MessagePath holds a base (or a batch's record) to look at.
bool BaseThere(const std::string& dir) {
  return NameTaken(dir, hudson::kHeaderFile) || NameTaken(dir, hudson::kUndoFile);
}

// The base was kept because of what the scanner did: the reason with the
// scanner's last lines (which the window may have scrolled away), in the
// log and below the window.
void SayKeptByScanner(TxRun& run, const std::string& reason, const std::vector<std::string>& lastLines) {
  std::string said;
  for (const std::string& line : lastLines) said += (said.empty() ? "" : " / ") + ("\"" + line + "\"");
  run.log.Warning(said.empty() ? reason : reason + "; the scanner's last words: " + said);
  run.screen.SetColour(kLightRed);
  WriteOnOneRow(run.screen, kReasonRow, reason);
  int row = kLastWordsRow;
  for (const std::string& line : lastLines) WriteOnOneRow(run.screen, row++, std::string(kScannerName) + ": " + line);
}

// Which MSGHDR.BBS the base has: another run's scanner may take it and
// that run remove it (or post a new one) while this run's scanner waits.
struct BaseIdentity {
  bool there = false;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const BaseIdentity&) const = default;
};

BaseIdentity IdentityOfBase(const std::string& dir) {
  struct stat st {};
  const std::optional<std::string> found = FindIgnoringCase(dir, hudson::kHeaderFile);
  if (!found || ::stat(found->c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

// What became of the scanner: it ran and exited 0, or why not, for the
// caller to say with its last lines.
struct ScannerCall {
  bool succeeded = false;
  std::string why;
  std::vector<std::string> lastLines;
};

ScannerCall CallScanner(TxRun& run) {
  Screen& screen = run.screen;
  screen.SetColour(kLightBlue);
  screen.WriteLine("Calling EchoMail Processor (secho.bat)");
  ScannerCall call;
  std::string& why = call.why;
  const std::string limit = std::to_string(run.scannerTime.count()) + " s";
  if (std::optional<std::string> path = FindScanner(run.scanner)) {
    if (const std::optional<std::string> unsafe = WhyNotSafe(*path)) {
      why = "scanner " + *path + " not run: " + *unsafe +
            "; it would run as this user (name a safe one with --scanner, or make it this user's or root's and "
            "writable by nobody else)";
    } else {
      // Below the window, where the scanner's lines do not scroll it away,
      // while it runs; blanked after.
      const int row = screen.CursorRow(), col = screen.CursorCol();
      WriteOnOneRow(screen, kReasonRow, "Waiting for " + *path + " to export the message base (at most " + limit + ")");
      screen.GotoXY(row, col);
      run.log.Detail("scanner " + *path + " started, time limit " + limit);
      const CommandResult result = RunScanner(run, *path, call.lastLines);
      const int afterRow = screen.CursorRow(), afterCol = screen.CursorCol();
      WriteOnOneRow(screen, kReasonRow, std::string(kScreenCols, ' '));
      screen.GotoXY(afterRow, afterCol);
      const std::string ended = result.timedOut ? "did not end within " + limit + " (--scanner-time): its processes were ended"
                                                : DescribeScannerResult(result, *path);
      run.log.Event("scanner " + *path + " " + ended);
      call.succeeded = result.Succeeded();
      if (!call.succeeded) why = *path + " " + ended;
    }
  } else {
    why = WhyNoScanner(run.scanner);
  }
  return call;
}

// The files of the base by the names this run's postings opened them
// under; a base handed over without postings by the names it has. Another
// spelling beside them is not the run's.
std::vector<std::string> BaseFilesAs(const TxRun& run, const PostingRound& round, std::string_view file) {
  std::vector<std::string> paths;
  for (const std::string& path : round.postedBaseFiles) {
    const size_t slash = path.rfind('/');
    if (EqualsIgnoreCase(slash == std::string::npos ? path : path.substr(slash + 1), file)) paths.push_back(path);
  }
  if (paths.empty()) {
    if (std::optional<std::string> found = FindIgnoringCase(run.settings.messagePath, file)) paths.push_back(*found);
  }
  return paths;
}

// What the hand-off learns of the base, step by step.
struct BaseSeen {
  Waiting before;         // as the hand-off began
  bool lookedAt = false;  // the run held the base and counted it
  // Every message the scanner was handed is marked moved: this run's
  // scanner or another run's exported them.
  bool exported = false;
  bool takenElsewhere = false;  // another run's scanner took it and that run removed it
  bool scannerLeftIt = false;   // missing, failed or left messages: the base is kept
  Waiting after;                // once this run's scanner ended
};

// What the scanner is to take: this run's postings, and what earlier runs
// left waiting in the base (a scanner that failed then). Takes the base,
// which settles a batch cut short.
BaseSeen LookAtBase(TxRun& run) {
  BaseSeen seen;
  const std::string& dir = run.settings.messagePath;
  if ((run.base.lock.held() || BaseThere(dir)) && TakeAndSettleBase(run)) {
    seen.before = CountWaiting(dir, UINT64_MAX);
    seen.lookedAt = true;
  }
  return seen;
}

// Lets the base go for the scanner, runs it, takes the base again and
// checks that the scanner marked every message it was handed moved.
void HandToScanner(TxRun& run, BaseSeen& seen) {
  const std::string& dir = run.settings.messagePath;
  const BaseIdentity handed = IdentityOfBase(dir);
  ReleaseBase(run);
  const ScannerCall call = CallScanner(run);
  const bool ran = call.succeeded;
  const std::string& why = call.why;
  const std::vector<std::string>& lastLines = call.lastLines;
  if (!TakeAndSettleBase(run)) {
    if (!ran) SayKeptByScanner(run, why + "; message base kept in " + dir, lastLines);
    seen.scannerLeftIt = true;
  } else if (IdentityOfBase(dir) != handed) {
    // Another txgate's scanner exported this run's messages with its
    // own, and that run removed the base (only ever once every message
    // in it was moved): nothing of this run waits.
    seen.takenElsewhere = true;
    seen.exported = true;
    const std::string line = "message base " + dir + " was taken by another run's scanner while " +
                             std::string(kScannerName) + " waited for it, and removed by that run: this run's " +
                             Messages(seen.before.within) + " went with it" +
                             (ran ? "" : " (this run's scanner then found: " + why + ")");
    run.log.Event(line);
    run.screen.SetColour(kLightBlue);
    run.screen.WriteLine(line);
  } else if (!ran) {
    SayKeptByScanner(run, why + "; message base kept in " + dir, lastLines);
    seen.scannerLeftIt = true;
  } else {
    seen.after = CountWaiting(dir, seen.before.headers);
    if (seen.after.within > 0) {
      SayKeptByScanner(run, "the scanner exited 0 but left " + std::to_string(seen.after.within) + " of the base's " +
                       Messages(seen.before.headers) + " not exported (unmoved); message base and item files kept in " +
                       dir + ": SECHO.BAT must run a scanner that reads a Hudson base, such as gatescan",
                       lastLines);
      seen.scannerLeftIt = true;
    } else {
      seen.exported = true;
    }
  }
}

// Blanks the status row once per base file and, when deleteBase, removes
// the files of the base. Returns how many were removed.
int RemoveBaseFiles(TxRun& run, const PostingRound& round, bool deleteBase) {
  int removed = 0;
  for (std::string_view file : hudson::kBaseFiles) {
    run.screen.GotoXY(kStatusRow, 1);
    run.screen.WriteLine(kBlankLine);
    if (!deleteBase) continue;
    if (file == hudson::kBaseFiles.front()) {
      run.screen.SetColour(kLightRed);
      run.screen.WriteLine("Deleting Temporary Message Base");
    }
    for (const std::string& path : BaseFilesAs(run, round, file)) removed += run.disk.RemoveFile(path).ok();
  }
  return removed;
}

// The log's line on what became of the base.
void LogWhatBecameOfBase(TxRun& run, const PostingRound& round, const BaseSeen& seen, bool deleteBase,
                         bool fullAndMoved, int removed) {
  const std::string& dir = run.settings.messagePath;
  if (deleteBase && fullAndMoved) {
    run.log.Event("message base removed from " + dir + " (" + std::to_string(removed) +
                  (removed == 1 ? " file" : " files") + "): it was full and the scanner has every message; " +
                  std::to_string(round.heldForRoom) + (round.heldForRoom == 1 ? " item goes" : " items go") +
                  " into a new base");
  } else if (deleteBase) {
    run.log.Event("message base removed from " + dir + " (" + std::to_string(removed) +
                  (removed == 1 ? " file" : " files") + "), the scanner has it");
  } else if (seen.exported && IsYes(run.settings.deleteMessageBase)) {
    run.log.Event("message base kept in " + dir + ": " + Messages(seen.after.after) + " posted since by another run " +
                  (seen.after.after == 1 ? "waits" : "wait") + " for its scanner");
  } else if (seen.lookedAt && run.workDone) {
    run.log.Event("message base kept in " + dir);
  }
}

// The items held for room, said once, and only what can come true.
void SayHeldForRoom(TxRun& run, const PostingRound& round, bool fullAndMoved) {
  std::string line = std::to_string(round.heldForRoom) + (round.heldForRoom == 1 ? " item waits" : " items wait") +
                     " for room: the message base " + run.settings.messagePath + " is full";
  if (fullAndMoved) {
    line += " and the scanner has every message in it; remove its files (or set DeleteMessageBase to Y) and "
            "the next run posts them into a new base";
  } else if (run.base.busy) {
    line += "; the next run goes on";
  } else {
    line += "; once the scanner has exported its messages, " +
            std::string(IsYes(run.settings.deleteMessageBase)
                            ? "the run removes it and posts them into a new base"
                            : "remove its files (or set DeleteMessageBase to Y) for a new base");
  }
  run.log.Warning(line);
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(line);
}

// Blanks the status row once per item kind and, when deleteItems, removes
// the item files the journal holds as posted that are still those files.
void RemovePostedItemFiles(TxRun& run, bool deleteItems) {
  const std::vector<ItemIdentity> posted = run.journal ? run.journal->PostedItems() : std::vector<ItemIdentity>{};
  for (const ItemKindRow& row : ItemKinds()) {
    const std::string_view pattern = row.itemPattern;
    run.screen.GotoXY(kStatusRow, 1);
    run.screen.WriteLine(kBlankLine);
    if (!deleteItems) continue;
    run.screen.SetColour(kLightRed);
    run.screen.WriteLine("Deleting " + std::string(pattern));
    for (const ItemIdentity& item : posted) {
      if (Matches83(item.name, pattern) && ItemIsThere(item) && run.disk.RemoveFile(item.name).ok()) {
        run.log.Event("item file " + item.name + " removed");
      }
    }
  }
}

}  // namespace

HandOffOutcome HandOff(TxRun& run, const PostingRound& round) {
  Screen& screen = run.screen;
  screen.Clear();
  screen.WriteLine(kBlankLine);

  BaseSeen seen = LookAtBase(run);
  run.workDone = seen.before.within > 0;
  if (run.workDone) HandToScanner(run, seen);

  // A base full with every message moved holds nothing for a scanner:
  // only its removal makes room for the items it refused.
  const bool fullAndMoved =
      round.heldForRoom > 0 && !run.base.busy && !seen.takenElsewhere &&
      (seen.exported || (seen.lookedAt && !run.workDone && seen.before.within == 0 && seen.before.after == 0));
  const bool deleteBase = !seen.takenElsewhere && IsYes(run.settings.deleteMessageBase) &&
                          ((seen.exported && seen.after.after == 0) || (fullAndMoved && !run.workDone));
  const int removed = RemoveBaseFiles(run, round, deleteBase);
  LogWhatBecameOfBase(run, round, seen, deleteBase, fullAndMoved, removed);
  const bool heldForRoom = round.heldForRoom > 0 && !deleteBase;
  if (heldForRoom) SayHeldForRoom(run, round, fullAndMoved);

  // The item files go once their messages are exported: this run's, and
  // those an earlier run kept while its scanner had not exported them (a
  // base that holds no waiting message has exported every one).
  RemovePostedItemFiles(run, (seen.exported || !run.workDone) && !run.base.busy && IsYes(run.settings.deleteDataFiles));
  ReleaseBase(run);

  screen.GotoXY(kWindowBottom, 1);
  screen.WriteLine(kBlankLine);
  const bool baseKept = run.base.busy || seen.scannerLeftIt || heldForRoom;
  return {baseKept ? kExitSomethingWaits : kExitDone, deleteBase};
}

}  // namespace gate::tx

#include "outbound/tx_sequence.h"

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "outbound/posting/base_lock.h"
#include "outbound/handoff/del_command.h"
#include "common/door_file.h"
#include "outbound/door_journal.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/find_file.h"
#include "common/hudson_format.h"
#include "outbound/handoff/handoff.h"
#include "outbound/posting/hudson_post.h"
#include "outbound/posting/posting_round.h"
#include "common/item_kind.h"
#include "outbound/items/item_prep.h"
#include "common/number_line.h"
#include "common/settings.h"

namespace gate::tx {
namespace {

constexpr std::chrono::seconds kSettingsPause{4};

// BoardNumber read as rxgate reads an item's whole-number field, so "5.0"
// and "4.6" are board 5. Returns the board, or why it is refused.
struct BoardReading {
  std::optional<int> board;
  std::string why;
};

BoardReading ReadBoard(std::string_view text) {
  // A line without digits would read as 0; say so instead.
  if (!HoldsNumber(text)) return {std::nullopt, "it holds no number"};
  const std::optional<double> whole = ReadWholeNumber(text);
  if (!whole || !hudson::IsBoard(*whole)) return {std::nullopt, "boards are 1 to " + std::to_string(hudson::kBoards)};
  return {static_cast<int>(*whole), ""};
}

void ShowSettings(Screen& screen, const Settings& s) {
  screen.SetColour(kLightMagenta);
  screen.WriteLine(s.sysopFirstName + " " + s.sysopLastName);
  screen.WriteLine(s.zone + ":" + s.net + "/" + s.node);
  screen.WriteLine("Message Path: " + s.messagePath);
  screen.WriteLine("Posting on Board #: " + s.boardNumber);
  screen.WriteLine("Delete Temporary Message Base: " + s.deleteMessageBase);
  screen.WriteLine("Delete Temporary Data Files: " + s.deleteDataFiles);
  screen.WriteLine("Incoming ArcMail Path: " + s.arcMailPath);
}

// Every file the pattern matches, in directory order, to handle.
template <typename Handle>
void Search(TxRun& run, FindFile& finder, std::string_view pattern, Handle handle) {
  std::string name = finder.First(pattern);
  run.screen.SetColour(kCyan);
  run.screen.Clear();
  run.screen.WriteLine("Searching For " + std::string(pattern) + " Files...");
  while (!name.empty()) {
    handle(name);
    name = finder.Next();
  }
}

// Whether the item file, as it is, is in the base already: the journal
// says an earlier run posted it.
bool AlreadyPosted(TxRun& run, const std::string& name) {
  struct stat st {};
  if (!run.journal || ::lstat(name.c_str(), &st) != 0 || !run.journal->IsPosted(ItemIdentityOf(st, name))) return false;
  run.log.Detail("item file " + name + " is in the message base already: not posted again");
  return true;
}

// An item the base refused stays, and the run says which and why: one
// that no base can hold under a name no search finds, one that did not fit
// this base under its own name, for a later base.
void SetAsideOrHold(TxRun& run, PostingRound& round, const std::string& name, const PostOutcome& outcome) {
  std::string line = "item file " + name + " not posted: " + outcome.why;
  if (outcome.refusal == Refusal::kTooBig) {
    const std::string setAsideAs = name + std::string(kRefusedSuffix);
    if (const Status renamed = RenameNoReplace(name, setAsideAs); !renamed.ok()) throw renamed.ToFailure();
    line += "; kept as " + setAsideAs;
    round.itemSetAside = true;
  } else {
    // What becomes of it the hand-off says, once it knows the base.
    line += "; it waits for a base with room";
    ++round.heldForRoom;
  }
  run.log.Warning(line);
  run.screen.SetColour(kLightRed);
  run.screen.WriteLine(line);
}

// Every item file, kind by kind, into one batch of postings under the
// base's lock: the base counts them all once their messages are all on
// disk. A posting that fails ends the postings; those before it stay.
void PostItems(TxRun& run, PostingRound& round, FindFile& finder) {
  std::optional<PostingBatch> batch;
  std::optional<GateFailure> failed;
  bool stopped = false;
  for (const ItemKindRow& row : ItemKinds()) {
    Search(run, finder, row.itemPattern, [&](const std::string& name) {
      if (failed || stopped) return;
      try {
        if (AlreadyPosted(run, name)) return;
        if (!batch) {
          if (!TakeAndSettleBase(run)) {
            stopped = true;
            return;
          }
          if (AlreadyPosted(run, name)) return;  // by the batch the lock's taking completed
          batch.emplace(run, run.journal);
        }
        const PostOutcome outcome = batch->Post(name, row.kind);
        if (outcome.refusal != Refusal::kNone) SetAsideOrHold(run, round, name, outcome);
      } catch (const GateFailure& failure) {
        failed = failure;
      }
    });
  }
  if (batch) {
    batch->Commit();
    if (batch->size() > 0) {
      for (const std::string& path : batch->BaseFilePaths()) round.NotePostedBaseFile(path);
    }
  }
  if (failed) throw *failed;
}

// The net messages the door exported into item files, then every item
// file posted.
void RunSearches(TxRun& run, PostingRound& round) {
  FindFile finder;
  Search(run, finder, RowOf(ItemKind::kNetMessage).exported,
         [&](const std::string& name) { MakeItemAndRemoveNetMessage(run, name); });
  PostItems(run, round, finder);
}

// The error report (the error's standard text, the operation and the
// file): on a line of its own in the window, in light red.
void Report(TxRun& run, std::string_view text) {
  run.log.Error(text);
  Screen& screen = run.screen;
  // Never below the window, whatever was written there last.
  if (screen.CursorRow() > screen.WindowBottom()) screen.GotoXY(screen.WindowBottom(), 1);
  if (screen.CursorCol() != 1) screen.LineEnd();
  screen.SetColour(kLightRed);
  screen.WriteLine(text);
}

// The report of a failure, with what to do about it when the failure does
// not say so itself.
std::string ReportOf(const GateFailure& failure) {
  std::string text = failure.what();
  if (!failure.hint().empty()) return text;
  const std::string_view separator = failure.err() != 0 ? "; " : ": ";
  switch (failure.number()) {
    case kDiskFull:
      return text + std::string(separator) + "make room there; what this run did not finish waits for the next run";
    case kPermissionDenied:
      return text + std::string(separator) + "the user that runs txgate must be able to read and write it";
    default:
      return text;
  }
}

int Run(TxRun& run, Keyboard& keyboard, const std::vector<std::string>& args) {
  Screen& screen = run.screen;
  screen.WriteLine("Opening Configuration file");
  std::string why;
  const std::optional<std::string> settingsFile = SettingsFileArgument(args, why);
  if (!settingsFile) throw GateFailure(kBadFileName, "open the configuration file: " + why, "");
  run.settings = ReadSettings(*settingsFile);
  const BoardReading board = ReadBoard(run.settings.boardNumber);
  if (!board.board) {
    Report(run, "BoardNumber \"" + run.settings.boardNumber + "\" refused: " + board.why);
    return kExitErrorReport;
  }
  run.board = *board.board;
  ShowSettings(screen, run.settings);
  screen.Flush();
  keyboard.WaitForKey(kSettingsPause);

  DoorJournal journal(run.disk);
  journal.Load();
  run.journal = &journal;
  struct Forget {
    TxRun& run;
    ~Forget() { run.journal = nullptr; }
  } forget{run};

  ExportPhase exports;
  ExportProfiles(run, exports);
  ExportClassifieds(run, exports);
  PostingRound first;
  RunSearches(run, first);
  // Only export files this run read: the net messages it read are gone
  // already, each after its item was on disk.
  for (ItemKind kind : {ItemKind::kClassified, ItemKind::kProfile, ItemKind::kNetMessage}) {
    for (const std::string& name :
         DelCommand(screen, RowOf(kind).exported, exports.withoutRecords, kind == ItemKind::kNetMessage)) {
      run.log.Event("export file " + name + " removed, it held no whole record");
    }
  }
  // Something left for the next run or the sysop ends the run with 2
  // whatever the hand-off found.
  const auto withWhatWasLeft = [&](int status, const PostingRound& round) {
    return exports.notAFileLeft || first.itemSetAside || round.itemSetAside ? kExitSomethingWaits : status;
  };
  const HandOffOutcome handed = HandOff(run, first);
  if (!handed.baseRemoved || first.heldForRoom == 0) return withWhatWasLeft(handed.status, first);
  // The full base is gone, its messages exported: the items it had no
  // room for go into a new one, once.
  PostingRound second;
  FindFile finder;
  PostItems(run, second, finder);
  return withWhatWasLeft(HandOff(run, second).status, second);
}

}  // namespace

int RunTxgate(TxRun& run, Keyboard& keyboard, const std::vector<std::string>& args) {
  // What a run before this one came to; its locks went at its end.
  run.workDone = false;
  run.base.busy = false;
  run.base.batchKept = false;
  run.screen.DrawFrame(kBanner);
  run.screen.SetWindow(kWindowTop, kWindowBottom);
  int status = kExitErrorReport;
  try {
    status = Run(run, keyboard, args);
  } catch (const LinkRefused& refused) {
    // Another user's link: nothing written through it, and what the run
    // did not do waits for the next one, once the sysop removed the link.
    const std::string line = refused.Line() + "; the run stops here, remove the link";
    run.log.Warning(line);
    run.screen.SetColour(kLightRed);
    run.screen.WriteLine(line);
    status = kExitDoorLinkRefused;
  } catch (const GateFailure& failure) {
    Report(run, ReportOf(failure));
  } catch (const std::bad_alloc&) {
    Report(run, FailureText(kOutOfMemory));
  } catch (const std::exception& e) {
    Report(run, e.what());
  }
  // The base waits for the next run, which puts back what this one could
  // not: said by the warning line; an error report still ends with its 1.
  if (run.base.batchKept && status != kExitErrorReport) status = kExitSomethingWaits;
  ReleaseBase(run);
  run.screen.Finish();
  return status;
}

}  // namespace gate::tx

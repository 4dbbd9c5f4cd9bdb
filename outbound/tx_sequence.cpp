#include "tx_sequence.h"

#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <string_view>

#include "del_command.h"
#include "dos_names.h"
#include "failure.h"
#include "find_file.h"
#include "handoff.h"
#include "hudson_undo.h"
#include "hudson_post.h"
#include "item_prep.h"
#include "settings.h"

namespace gate::tx {
namespace {

constexpr std::chrono::seconds kSettingsPause{4};
constexpr int kWindowTop = 5;
constexpr int kWindowBottom = 20;
constexpr int kLowestBoard = 1;
constexpr int kHighestBoard = 200;

struct Search {
  std::string_view pattern;
  std::string_view caption;
  void (*handle)(TxRun&, const std::string&);
};

constexpr Search kSearches[] = {
    {"*.3SG", "Searching For *.3SG Files...", PrepareNetMessage},
    {"*.PRO", "Searching For *.PRO Files...",
     [](TxRun& run, const std::string& name) { PostItem(run, name, ItemKind::kProfile); }},
    {"*.CLA", "Searching For *.CLA Files...",
     [](TxRun& run, const std::string& name) { PostItem(run, name, ItemKind::kClassified); }},
    {"*.3JS", "Searching For *.3JS Files...",
     [](TxRun& run, const std::string& name) { PostItem(run, name, ItemKind::kMessage); }},
};

// The configuration file the command line names. A name of another letter
// case than the file's is taken as the file, as on the system the
// configuration was first written for.
std::string SettingsPath(const std::vector<std::string>& args) {
  if (args.empty() || args.front().empty()) {
    throw GateFailure(kBadFileName, "open the configuration file: no name given on the command line", "");
  }
  if (args.size() > 1) {
    std::string line = args.front();
    for (size_t i = 1; i < args.size(); ++i) line += " " + args[i];
    throw GateFailure(kBadFileName, "open the configuration file: one name expected, got", line);
  }
  const std::string& name = args.front();
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ResolveName("", name);
  return ResolveName(name.substr(0, slash + 1), name.substr(slash + 1));
}

// BoardNumber as a whole number 1..200 (blanks around it and leading zeros
// allowed), or nothing.
std::optional<int> BoardOf(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 3) return std::nullopt;
  int board = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    board = board * 10 + (c - '0');
  }
  if (board < kLowestBoard || board > kHighestBoard) return std::nullopt;
  return board;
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

void RunSearches(TxRun& run) {
  FindFile finder;
  for (const Search& search : kSearches) {
    std::string name = finder.First(search.pattern);
    run.screen.SetColour(kCyan);
    run.screen.Clear();
    run.screen.WriteLine(search.caption);
    while (!name.empty()) {
      search.handle(run, name);
      run.workDone = true;
      name = finder.Next();
    }
  }
}

// The error report (the error's standard text, the operation and the
// file): on a line of its own in the window, in light red.
void Report(Screen& screen, std::string_view text) {
  if (screen.CursorCol() != 1) screen.LineEnd();
  screen.SetColour(kLightRed);
  screen.WriteLine(text);
}

int Run(TxRun& run, Keyboard& keyboard, const std::vector<std::string>& args) {
  Screen& screen = run.screen;
  screen.WriteLine("Opening Configuration file");
  run.settings = ReadSettings(SettingsPath(args));
  const std::optional<int> board = BoardOf(run.settings.boardNumber);
  if (!board) {
    Report(screen, "BoardNumber \"" + run.settings.boardNumber +
                       "\" refused: a whole number from 1 to 200 is needed");
    return kExitErrorReport;
  }
  run.board = *board;
  ShowSettings(screen, run.settings);
  screen.Flush();
  keyboard.WaitForKey(kSettingsPause);

  // A posting an earlier run was killed in is put back first, even when
  // this run has nothing to post and so would not touch the base.
  hudson::UndoUnfinishedPosting(run.settings.messagePath);
  ExportProfiles(run);
  ExportClassifieds(run);
  RunSearches(run);
  DelCommand(screen, "MATCH.3CL");
  DelCommand(screen, "PROFILE.3PR");
  DelCommand(screen, "*.3SG");
  return HandOff(run);
}

}  // namespace

int RunTxgate(TxRun& run, Keyboard& keyboard, const std::vector<std::string>& args) {
  run.workDone = false;
  run.screen.DrawFrame(kBanner);
  run.screen.SetWindow(kWindowTop, kWindowBottom);
  int status = kExitErrorReport;
  try {
    status = Run(run, keyboard, args);
  } catch (const GateFailure& failure) {
    Report(run.screen, failure.what());
  } catch (const std::bad_alloc&) {
    Report(run.screen, FailureText(kOutOfMemory));
  } catch (const std::exception& e) {
    Report(run.screen, e.what());
  }
  run.screen.Finish();
  return status;
}

}  // namespace gate::tx

#include "handoff.h"

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "dos_names.h"
#include "failure.h"
#include "find_file.h"
#include "hudson_format.h"
#include "item_kind.h"
#include "scanner.h"
#include "settings.h"

namespace gate::tx {
namespace {

// 77, not 80: the last three columns of a row are left as they are.
const std::string kBlankLine(77, ' ');
constexpr int kStatusRow = 19;
constexpr int kLastRow = 20;
// Below the window, where scrolling cannot take them away.
constexpr int kReasonRow = 21;  // why the base was kept


// A text on one row below the window: cut so that it never runs on into
// the rows below (the sysop reads the whole of it in the log).
void WriteOnOneRow(Screen& screen, int row, std::string text) {
  if (text.size() > static_cast<size_t>(kScreenCols)) text = text.substr(0, kScreenCols - 3) + "...";
  screen.GotoXY(row, 1);
  screen.Write(text);
}

// True when the scanner ran and exited 0; otherwise says why on the screen.
bool CallScanner(TxRun& run) {
  Screen& screen = run.screen;
  screen.SetColour(kLightBlue);
  screen.WriteLine("Calling EchoMail Processor (secho.bat)");
  std::string why;
  if (std::optional<std::string> path = FindScanner()) {
    run.log.Event("scanner " + *path + " started");
    const CommandResult result = RunScanner(run, *path);
    run.log.Event("scanner " + *path + " " + DescribeResult(result));
    if (result.Succeeded()) return true;
    why = *path + " " + DescribeResult(result);
  } else {
    why = "secho.bat not found here or on PATH";
  }
  const std::string reason = why + "; message base kept in " + run.settings.messagePath;
  run.log.Warning(reason);
  screen.SetColour(kLightRed);
  WriteOnOneRow(screen, kReasonRow, reason);
  return false;
}

// The posted files (by the names the postings opened) that are the base
// file, in any letter case: another spelling beside them is not the run's.
std::vector<std::string> PostedAs(const TxRun& run, std::string_view file) {
  std::vector<std::string> paths;
  for (const std::string& path : run.postedBaseFiles) {
    const size_t slash = path.rfind('/');
    if (EqualsIgnoreCase(slash == std::string::npos ? path : path.substr(slash + 1), file)) paths.push_back(path);
  }
  return paths;
}

}  // namespace

int HandOff(TxRun& run) {
  Screen& screen = run.screen;
  screen.Clear();
  screen.WriteLine(kBlankLine);
  const bool exported = run.workDone && CallScanner(run);
  int status = run.workDone && !exported ? kExitBaseKept : kExitDone;

  const bool deleteBase = exported && IsYes(run.settings.deleteMessageBase);
  int baseRemoved = 0;
  for (std::string_view file : hudson::kBaseFiles) {
    screen.GotoXY(kStatusRow, 1);
    screen.WriteLine(kBlankLine);
    if (!deleteBase) continue;
    if (file == hudson::kBaseFiles.front()) {
      screen.SetColour(kLightRed);
      screen.WriteLine("Deleting Temporary Message Base");
    }
    for (const std::string& path : PostedAs(run, file)) baseRemoved += ::unlink(path.c_str()) == 0;
  }
  if (deleteBase) {
    run.log.Event("message base removed from " + run.settings.messagePath + " (" + std::to_string(baseRemoved) +
                  " files), the scanner has it");
  } else if (run.workDone) {
    run.log.Event("message base kept in " + run.settings.messagePath);
  }

  // The item files hold what the postings put in the base, which was on
  // disk before the counters counted them.
  const bool deleteItems = IsYes(run.settings.deleteDataFiles);
  for (const ItemKindRow& row : ItemKinds()) {
    const std::string_view pattern = row.itemPattern;
    screen.GotoXY(kStatusRow, 1);
    screen.WriteLine(kBlankLine);
    if (!deleteItems) continue;
    screen.SetColour(kLightRed);
    screen.WriteLine("Deleting " + std::string(pattern));
    // Only the item files this run posted: their content is in the base.
    for (const std::string& name : run.postedItems) {
      if (Matches83(name, pattern) && ::unlink(name.c_str()) == 0) run.log.Event("item file " + name + " removed");
    }
  }

  screen.GotoXY(kLastRow, 1);
  screen.WriteLine(kBlankLine);
  return status;
}

}  // namespace gate::tx

#include "handoff.h"

#include <array>
#include <string>
#include <string_view>

#include "dos_names.h"
#include "hudson_format.h"
#include "scanner.h"
#include "settings.h"

namespace gate::tx {
namespace {

// 77, not 80: the last three columns of a row are left as they are.
const std::string kBlankLine(77, ' ');
constexpr int kStatusRow = 19;
constexpr int kLastRow = 20;
constexpr int kReasonRow = 21;  // below the window, where scrolling cannot take it away

constexpr std::array<std::string_view, 5> kBaseFiles = {
    hudson::kInfoFile, hudson::kTextFile, hudson::kHeaderFile, hudson::kToIndexFile, hudson::kIndexFile};
constexpr std::array<std::string_view, 3> kItemPatterns = {"*.PRO", "*.CLA", "*.3JS"};

// True when the scanner ran and exited 0; otherwise says why on the screen.
bool CallScanner(TxRun& run) {
  Screen& screen = run.screen;
  screen.SetColour(kLightBlue);
  screen.WriteLine("Calling EchoMail Processor (secho.bat)");
  std::string why;
  if (std::optional<std::string> path = FindScanner()) {
    const CommandResult result = RunScanner(run, *path);
    if (result.Succeeded()) return true;
    why = *path + " " + DescribeResult(result);
  } else {
    why = "secho.bat not found here or on PATH";
  }
  screen.GotoXY(kReasonRow, 1);
  screen.SetColour(kLightRed);
  screen.Write(why + "; message base kept in " + run.settings.messagePath);
  return false;
}

}  // namespace

int HandOff(TxRun& run) {
  Screen& screen = run.screen;
  screen.Clear();
  screen.WriteLine(kBlankLine);
  const bool exported = run.workDone && CallScanner(run);

  const bool deleteBase = exported && IsYes(run.settings.deleteMessageBase);
  const std::string& dir = run.settings.messagePath;
  for (std::string_view file : kBaseFiles) {
    screen.GotoXY(kStatusRow, 1);
    screen.WriteLine(kBlankLine);
    if (!deleteBase) continue;
    if (file == kBaseFiles.front()) {
      screen.SetColour(kLightRed);
      screen.WriteLine("Deleting Temporary Message Base");
    }
    RemoveMatching(dir.empty() ? std::string(file) : dir + "/" + std::string(file));
  }

  const bool deleteItems = IsYes(run.settings.deleteDataFiles);
  for (std::string_view pattern : kItemPatterns) {
    screen.GotoXY(kStatusRow, 1);
    screen.WriteLine(kBlankLine);
    if (!deleteItems) continue;
    screen.SetColour(kLightRed);
    screen.WriteLine("Deleting " + std::string(pattern));
    RemoveMatching(pattern);
  }

  screen.GotoXY(kLastRow, 1);
  screen.WriteLine(kBlankLine);
  return run.workDone && !exported ? kExitBaseKept : kExitDone;
}

}  // namespace gate::tx

// The hand-off: when the scanner is called, how it is found and run, when
// the base and the item files go, the screen rows and the exit status.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "handoff.h"
#include "tx_fixture.h"

namespace gate::tx::testing {
namespace {

// A posted item makes the run call the scanner.
void LeaveItem(Board& board) { board.Write("OLD.PRO", "+begin 644 x\r\n+`\r\n+end\r\n"); }

// The mode decides how the scanner is run: without an execute bit it goes through /bin/sh, with
// one it is run directly. It is set by chmod so that the umask can't change the bits a case asks
// for.
void MakeScanner(const Board& board, const std::string& path, mode_t mode) {
  board.root.Write(path, "exit 0\n");
  chmod((board.root / path).c_str(), mode);
}

// A row of blanks gives "": find_last_not_of then returns npos, which wraps to 0 when 1 is added,
// so the whole row is erased.
std::string Trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

TEST(HandOff, ScannerIsFoundInAnyLetterCaseAndRunWithoutAShellParsingItsName) {
  struct Case {
    std::string file;  // under the board's root
    mode_t mode;
    // A placeholder is needed because each case makes its own Board, so the root isn't known until
    // the loop runs.
    std::vector<std::string> argv;  // "@" stands for the root
  };
  // A scanner in the door's directory is named with "./", one from PATH by its full path, and both
  // keep the letter case found on disk.
  const Case cases[] = {
      {"work/SECHO.BAT", 0644, {"/bin/sh", "./SECHO.BAT"}},
      {"work/secho.bat", 0755, {"./secho.bat"}},
      {"bin/Secho.Bat", 0644, {"/bin/sh", "@/bin/Secho.Bat"}},
      {"bin/SECHO.BAT", 0755, {"@/bin/SECHO.BAT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Board board;
    std::filesystem::create_directory(board.root / "bin");
    // The first entry doesn't exist, so the search has to get past it to reach bin.
    ScopedPath path("/nonexistent:" + (board.root / "bin"));
    MakeScanner(board, c.file, c.mode);
    LeaveItem(board);
    EXPECT_EQ(board.Run(), kExitDone);
    // This has to be an ASSERT, because runs[0] is read below and an empty list would be indexed
    // out of range.
    ASSERT_EQ(board.runner.runs.size(), 1u);
    std::vector<std::string> argv = c.argv;
    for (std::string& arg : argv) {
      if (arg[0] == '@') arg = board.root.path() + arg.substr(1);
    }
    EXPECT_EQ(board.runner.runs[0].argv, argv);
    EXPECT_EQ(board.runner.runs[0].output, OutputMode::kDiscardStdout);
    EXPECT_TRUE(board.runner.runs[0].workingDirectory.empty()) << "runs in the door's directory";
  }
}

TEST(HandOff, BaseGoesOnlyAfterTheScannerExitedZeroAndTheSettingIsYes) {
  struct Case {
    std::string deleteMessageBase;
    bool removed;
  };
  // Yes is a single Y in either case, with trailing blanks allowed: "Y  " removes the base, while
  // " Y" and "YES" keep it.
  const Case cases[] = {{"Y", true}, {"y", true}, {"Y  ", true}, {"YES", false},
                        {" Y", false}, {"N", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("DeleteMessageBase \"" + c.deleteMessageBase + "\"");
    Board board;
    board.settings[7] = c.deleteMessageBase;
    ScopedPath path("/nonexistent");
    MakeScanner(board, "work/secho.bat", 0644);
    LeaveItem(board);
    EXPECT_EQ(board.Run(), kExitDone);
    EXPECT_EQ(board.runner.runs.size(), 1u);
    for (const char* file : {"MSGINFO.BBS", "MSGTXT.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGIDX.BBS"}) {
      // Comparing with !removed checks both directions, so the five files must go together or stay
      // together.
      EXPECT_EQ(std::filesystem::exists(board.msg(file)), !c.removed) << file;
    }
    EXPECT_EQ(board.Shows("Deleting Temporary Message Base"), c.removed);
  }
}

TEST(HandOff, MissingOrFailingScannerKeepsTheBaseAndEndsWithTwo) {
  struct Case {
    bool scannerThere;
    CommandResult result;
    std::string reason;
  };
  // The first case leaves the result at its defaults, since with no scanner to be found the reason
  // comes from the search.
  const Case cases[] = {
      {false, {}, "secho.bat not found here or on PATH"},
      {true, {.started = true, .exited = true, .exitStatus = 1}, "./secho.bat exited with status 1"},
      {true, {.started = true, .exited = false, .signal = 9}, "./secho.bat was killed by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Board board;
    board.settings[7] = "Y";
    // This setting lets the item files go even though the base is kept, as the .PRO check below
    // expects.
    board.settings[8] = "Y";
    ScopedPath path("/nonexistent");
    if (c.scannerThere) MakeScanner(board, "work/secho.bat", 0644);
    board.runner.result = c.result;
    LeaveItem(board);
    EXPECT_EQ(board.Run(), kExitBaseKept);
    EXPECT_TRUE(board.BaseExists());
    EXPECT_EQ(ReadHeaders(board.root).size(), 1u);
    EXPECT_FALSE(board.Shows("Deleting Temporary Message Base"));
    EXPECT_TRUE(board.Files(".PRO").empty()) << "item files go as the settings say";
    // The reason stays below the window, where the scrolling leaves it.
    const std::string reason = Trimmed(board.screen.RowText(21) + board.screen.RowText(22));
    // rfind with position 0 matches at the start alone, so the reason must open the message.
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_NE(reason.find("; message base kept in " + (board.root / "msg")), std::string::npos) << reason;
    EXPECT_EQ(board.screen.At(21, 1).fg, kLightRed);
  }
}

TEST(HandOff, ScannerErrorLinesAreShownUnderItsCaption) {
  Board board;
  ScopedPath path("/nonexistent");
  // The file is in capitals, yet the caption expected below has the name in small letters: it
  // doesn't follow the file's spelling.
  MakeScanner(board, "work/SECHO.BAT", 0644);
  board.runner.errorLines = {"scanning area DUETLINK", "1 message exported"};
  LeaveItem(board);
  EXPECT_EQ(board.Run(), kExitDone);
  const std::vector<std::string> lines = board.Lines();
  const auto caption = std::find(lines.begin(), lines.end(), "Calling EchoMail Processor (secho.bat)");
  ASSERT_NE(caption, lines.end());
  // Guards caption[1] and caption[2]: the caption and two more lines must be there before they are
  // read.
  ASSERT_GE(lines.end() - caption, 3);
  EXPECT_EQ(caption[1], "scanning area DUETLINK");
  EXPECT_EQ(caption[2], "1 message exported");
}

TEST(HandOff, NothingHandledCallsNoScannerAndKeepsTheBase) {
  Board board;
  board.settings[7] = "Y";
  board.settings[8] = "Y";
  // Puts a base file in place before the run, so that BaseExists can show it was left alone
  // despite the "Y" in settings[7].
  board.root.Write("msg/MSGINFO.BBS", std::string(406, '\0'));
  EXPECT_EQ(board.Run(), kExitDone);
  EXPECT_TRUE(board.runner.runs.empty());
  EXPECT_TRUE(board.BaseExists());
  const std::vector<std::string> lines = board.Lines();
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
  // The item file deletions are still announced when nothing was handled; the scanner and base
  // steps are the ones left out.
  EXPECT_EQ(tail, (std::vector<std::string>{"Deleting *.PRO", "Deleting *.CLA", "Deleting *.3JS"}));
  EXPECT_FALSE(board.Shows("Calling EchoMail Processor (secho.bat)"));
}

TEST(HandOff, LastRowsOfTheWindowAfterAFullHandOff) {
  Board board;
  board.settings[7] = "Y";
  board.settings[8] = "Y";
  ScopedPath path("/nonexistent");
  MakeScanner(board, "work/secho.bat", 0644);
  LeaveItem(board);
  EXPECT_EQ(board.Run(), kExitDone);

  EXPECT_FALSE(board.BaseExists());
  EXPECT_TRUE(board.Files(".PRO").empty());
  const std::vector<std::string> lines = board.Lines();
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  // The order matters: the base goes after the scanner has run, and the item files go last.
  EXPECT_EQ(tail, (std::vector<std::string>{"Calling EchoMail Processor (secho.bat)",
                                            "Deleting Temporary Message Base", "Deleting *.PRO",
                                            "Deleting *.CLA", "Deleting *.3JS"}));
  // Each status text stood on row 19 while its deletion ran; the last line
  // of blanks on row 20 scrolled the window once more.
  for (int row = 5; row <= 20; ++row) {
    // Trimmed makes a blank row "", so this one comparison also proves that no other row of the
    // window holds leftover text.
    EXPECT_EQ(Trimmed(board.screen.RowText(row)), row == 18 ? "Deleting *.3JS" : "") << "row " << row;
  }
  EXPECT_EQ(board.screen.At(18, 1).fg, kLightRed);
  EXPECT_EQ(board.screen.Foreground(), kLightRed) << "colours are not reset";
  // Row 2 lies above the rows checked in the loop, so the banner must have survived all the
  // scrolling.
  EXPECT_EQ(board.screen.RowText(2).substr(14, 49), kBanner);
}

}  // namespace
}  // namespace gate::tx::testing

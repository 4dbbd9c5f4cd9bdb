// The hand-off: when the scanner is called, how it is found and run, when
// the base and the item files go, the screen rows and the exit status.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "tests/support/hudson_builder.h"
#include "outbound/handoff/handoff.h"
#include "outbound/posting/hudson_post.h"
#include "tests/outbound/posting/post_item.h"
#include "tests/outbound/tx_fixture.h"

namespace gate::tx::testing {
namespace {

// A posted item makes the run call the scanner.
void LeaveItem(Board& board) { board.Write("OLD.PRO", "+begin 644 x\r\n+`\r\n+end\r\n"); }

void MakeScanner(const Board& board, const std::string& path, mode_t mode) {
  board.root.Write(path, "exit 0\n");
  chmod((board.root / path).c_str(), mode);
}

std::string Trimmed(std::string row) {
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

TEST(HandOff, ScannerIsFoundInAnyLetterCaseAndRunWithoutAShellParsingItsName) {
  struct Case {
    std::string file;  // under the board's root
    mode_t mode;
    std::vector<std::string> argv;  // "@" stands for the root
  };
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
    ScopedPath path("/nonexistent:" + (board.root / "bin"));
    MakeScanner(board, c.file, c.mode);
    LeaveItem(board);
    EXPECT_EQ(board.Run(), kExitDone);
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
  const Case cases[] = {
      {false, {}, "secho.bat not found here or on PATH"},
      {true, {.started = true, .exited = true, .exitStatus = 1}, "./secho.bat exited with status 1"},
      {true, {.started = true, .exited = false, .signal = 9}, "./secho.bat was killed by signal 9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Board board;
    board.settings[7] = "Y";
    board.settings[8] = "Y";
    ScopedPath path("/nonexistent");
    if (c.scannerThere) MakeScanner(board, "work/secho.bat", 0644);
    board.runner.result = c.result;
    board.OpenLog();
    LeaveItem(board);
    EXPECT_EQ(board.Run(), kExitSomethingWaits);
    EXPECT_TRUE(board.BaseExists());
    EXPECT_EQ(ReadHeaders(board.root).size(), 1u);
    EXPECT_FALSE(board.Shows("Deleting Temporary Message Base"));
    EXPECT_FALSE(board.Shows("Deleting *.PRO"));
    EXPECT_EQ(board.Files(".PRO"), std::vector<std::string>{"OLD.PRO"}) << "the item files stay with the base";
    // The reason stays below the window, where the scrolling leaves it, on
    // its one row; the log has all of it.
    const std::string reason = Trimmed(board.screen.RowText(21));
    EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
    EXPECT_EQ(board.screen.At(21, 1).fg, kLightRed);
    for (int row = 22; row <= 25; ++row) EXPECT_EQ(Trimmed(board.screen.RowText(row)), "") << "row " << row;
    const std::vector<std::string> log = board.LogTexts();
    const auto kept = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("? "); });
    ASSERT_NE(kept, log.end());
    EXPECT_TRUE(kept->ends_with("; message base kept in " + (board.root / "msg"))) << *kept;
    const std::string full = kept->substr(2);
    EXPECT_EQ(reason, full.size() <= 80 ? full : full.substr(0, 77) + "...");
  }
}

// A FIFO where SECHO.BAT should be is named for what it is, and never
// opened (it would hold the run).
TEST(HandOff, AFifoInTheScannersPlaceIsNamedAndNotWaitedOn) {
  Board board;
  ScopedPath path("/nonexistent");
  ASSERT_EQ(mkfifo(board.work("SECHO.BAT").c_str(), 0755), 0);
  LeaveItem(board);
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  EXPECT_TRUE(board.runner.runs.empty());
  EXPECT_EQ(Trimmed(board.screen.RowText(21)).rfind("./SECHO.BAT is a FIFO, not a script or program; message base kept", 0), 0u)
      << board.screen.RowText(21);
}

TEST(HandOff, ScannerErrorLinesAreShownUnderItsCaption) {
  Board board;
  ScopedPath path("/nonexistent");
  MakeScanner(board, "work/SECHO.BAT", 0644);
  board.runner.outputLines = {"scanning area DUETLINK", "1 message exported"};
  LeaveItem(board);
  EXPECT_EQ(board.Run(), kExitDone);
  const std::vector<std::string> lines = board.Lines();
  const auto caption = std::find(lines.begin(), lines.end(), "Calling EchoMail Processor (secho.bat)");
  ASSERT_NE(caption, lines.end());
  ASSERT_GE(lines.end() - caption, 4);
  EXPECT_EQ(caption[1], "Waiting for ./SECHO.BAT to export the message base (at most 900 s)");
  EXPECT_EQ(caption[2], "scanning area DUETLINK");
  EXPECT_EQ(caption[3], "1 message exported");
}

// A scanner that fails: its last lines (which the window scrolls away
// under the hand-off's rows) stay in the log's line that says the base was
// kept, and below the window, at the end of the transcript.
TEST(HandOff, AFailingScannersLastLinesStayInTheLogAndBelowTheWindow) {
  Board board;
  board.OpenLog();
  ScopedPath path("/nonexistent");
  MakeScanner(board, "work/SECHO.BAT", 0644);
  board.runner.onRun = nullptr;
  board.runner.outputLines = {"scanning area DUETLINK", "1 message found", "zip could not be started",
                              "nothing was sent"};
  board.runner.result = {.started = true, .exited = true, .exitStatus = 1};
  LeaveItem(board);
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  const std::vector<std::string> lines = board.Lines();
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SECHO.BAT: 1 message found", "SECHO.BAT: zip could not be started",
                                            "SECHO.BAT: nothing was sent"}));
  EXPECT_EQ(Trimmed(board.screen.RowText(23)), "SECHO.BAT: zip could not be started");
  const std::vector<std::string> log = board.LogTexts();
  const std::string kept = "? ./SECHO.BAT exited with status 1; message base kept in " + (board.root / "msg") +
                           "; the scanner's last words: \"1 message found\" / \"zip could not be started\" / "
                           "\"nothing was sent\"";
  EXPECT_NE(std::find(log.begin(), log.end(), kept), log.end()) << ::testing::PrintToString(log);
}

// A scanner that exits 0 and exports nothing (a tosser's scan that cannot
// read a Hudson base) costs no item: base and item files stay, a line says
// how many messages it left, the run ends with 2, and the next run hands
// the base to the scanner again.
TEST(HandOff, AScannerThatExitsZeroAndExportsNothingCostsNothing) {
  Board board;
  board.settings[7] = "Y";
  board.settings[8] = "Y";
  board.OpenLog();
  ScopedPath path("/nonexistent");
  MakeScanner(board, "work/secho.bat", 0644);
  board.runner.onRun = nullptr;
  LeaveItem(board);
  board.Write("TWO.CLA", "+begin 644 y\r\n");
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  EXPECT_EQ(ReadHeaders(board.root).size(), 2u);
  EXPECT_EQ(board.Files(".PRO"), std::vector<std::string>{"OLD.PRO"});
  EXPECT_EQ(board.Files(".CLA"), std::vector<std::string>{"TWO.CLA"});
  EXPECT_FALSE(board.Shows("Deleting Temporary Message Base"));
  const std::string reason = "the scanner exited 0 but left 2 of the base's 2 messages not exported (unmoved); "
                             "message base and item files kept in " + (board.root / "msg") +
                             ": SECHO.BAT must run a scanner that reads a Hudson base, such as gatescan";
  EXPECT_EQ(Trimmed(board.screen.RowText(21)), reason.substr(0, 77) + "...");
  const std::vector<std::string> log = board.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "? " + reason), log.end()) << ::testing::PrintToString(log);

  board.runner.onRun = [&](const CommandSpec&) { board.ScannerExports(); };
  EXPECT_EQ(board.Run(), kExitDone) << "nothing new to post: the kept base goes to the scanner";
  EXPECT_EQ(board.runner.runs.size(), 2u);
  EXPECT_FALSE(board.BaseExists());
  EXPECT_TRUE(board.Files(".PRO").empty());
  EXPECT_TRUE(board.Files(".CLA").empty());
}

// Between letting the base go for the scanner and taking it back, another
// txgate with the same MessagePath posts: the base stays for that run's
// scanner, while this run's item files, whose messages are exported, go.
TEST(HandOff, ABaseAnotherRunPostedIntoMeanwhileIsNotRemoved) {
  Board board;
  board.settings[7] = "Y";
  board.settings[8] = "Y";
  ScopedPath path("/nonexistent");
  MakeScanner(board, "work/secho.bat", 0644);
  LeaveItem(board);
  board.runner.onRun = [&](const CommandSpec&) {
    board.ScannerExports();
    // The other door's run, with its own screen and journal.
    Screen screen;
    FakeClock clock{{1994, 7, 19, 15, 0, 0}};
    TxRun other{.screen = screen, .clock = clock, .runner = board.runner, .board = 5};
    other.settings.messagePath = board.settings[5];
    other.settings.boardNumber = "5";
    board.root.Write("other.PRO", "+begin 644 other\r\n");
    ScopedWorkingDirectory there(board.root.path());
    PostItem(other, "other.PRO", ItemKind::kProfile);
  };
  EXPECT_EQ(board.Run(), kExitDone);
  EXPECT_TRUE(board.BaseExists());
  const std::vector<HudsonHeader> headers = ReadHeaders(board.root);
  ASSERT_EQ(headers.size(), 2u) << "the other run's message is still there";
  EXPECT_TRUE(board.Files(".PRO").empty()) << "this run's item went: its message was exported";
  EXPECT_FALSE(board.Shows("Deleting Temporary Message Base"));
}

// Two txgate share a base: the other run's scanner exported this run's
// messages with its own while this run's scanner waited for the base, and
// that run removed the base; this run's scanner then finds none and
// fails. The run says what became of the base and ends 0, its item gone.
TEST(HandOff, ABaseAnotherRunsScannerTookIsSaidSoAndNotKept) {
  for (const bool scannerFails : {true, false}) {
    SCOPED_TRACE(scannerFails ? "this run's scanner then fails" : "this run's scanner then exits 0");
    Board board;
    board.settings[7] = "Y";
    board.settings[8] = "Y";
    ScopedPath path("/nonexistent");
    MakeScanner(board, "work/secho.bat", 0644);
    LeaveItem(board);
    board.runner.onRun = [&](const CommandSpec&) {
      board.ScannerExports();
      for (const char* file : {"MSGINFO.BBS", "MSGTXT.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGIDX.BBS"}) {
        std::filesystem::remove(board.msg(file));
      }
    };
    if (scannerFails) board.runner.result.exitStatus = 1;
    EXPECT_EQ(board.Run(), kExitDone);
    EXPECT_NE(board.Joined(0).find("was taken by another run's scanner"), std::string::npos) << board.Joined(0);
    EXPECT_EQ(board.Joined(0).find("message base kept"), std::string::npos) << board.Joined(0);
    EXPECT_TRUE(board.Files(".PRO").empty()) << "its message went with the other run's";
  }
}

// A base that is full (its numbers used up) and whose messages the
// scanner has all moved: with DeleteMessageBase Y it is removed and the
// item it had no room for goes into a new base in the same run; with N a
// line says what the sysop must do, and no run gives advice that cannot
// come true.
TEST(HandOff, AFullBaseWithEveryMessageMovedMakesRoomOrSaysHow) {
  using gate::testing::Hdr;
  for (const char* deleteBase : {"Y", "N"}) {
    SCOPED_TRACE(std::string("DeleteMessageBase ") + deleteBase);
    Board board;
    board.settings[7] = deleteBase;
    ScopedPath path("/nonexistent");
    MakeScanner(board, "work/secho.bat", 0644);
    const Hdr last{.number = 65534, .firstBlock = 0, .blockCount = 1, .attribute = 0x40, .board = 5,
                   .to = "DUETLINK", .from = "DUETLINK", .subject = "PROFILE", .date = "07-19-94", .time = "14:03"};
    std::string info = gate::testing::MsgInfo({last});
    info.replace(2, 2, gate::testing::Le16(65534));
    board.root.Write("msg/MSGINFO.BBS", info);
    board.root.Write("msg/MSGHDR.BBS", gate::testing::Header(last));
    board.root.Write("msg/MSGTXT.BBS", gate::testing::Block("+begin 644 old\r\n"));
    board.root.Write("msg/MSGIDX.BBS", gate::testing::Le16(65534) + '\5');
    board.root.Write("msg/MSGTOIDX.BBS", gate::testing::Str("DUETLINK", 35));
    LeaveItem(board);
    std::vector<unsigned> handed;  // the message numbers the scanner had
    board.runner.onRun = [&](const CommandSpec&) {
      for (const HudsonHeader& h : ReadHeaders(board.root)) handed.push_back(h.number);
      board.ScannerExports();
    };

    const int status = board.Run();
    const std::string said = board.Joined(0);
    EXPECT_EQ(said.find("DeleteMessageBase Y lets"), std::string::npos) << said;
    if (std::string(deleteBase) == "Y") {
      EXPECT_EQ(status, kExitDone) << said;
      EXPECT_EQ(handed, std::vector<unsigned>{1}) << "the scanner had a new base with the held item";
      EXPECT_FALSE(board.BaseExists()) << "removed in turn once exported";
    } else {
      EXPECT_EQ(status, kExitSomethingWaits);
      EXPECT_TRUE(board.runner.runs.empty()) << "nothing waits for a scanner";
      EXPECT_NE(said.find("remove its files (or set DeleteMessageBase to Y) and the next run posts them into a new "
                          "base"),
                std::string::npos)
          << said;
      EXPECT_EQ(ReadHeaders(board.root).size(), 1u);
      EXPECT_EQ(board.Files(".PRO"), std::vector<std::string>{"OLD.PRO"});
    }
  }
}

TEST(HandOff, NothingHandledCallsNoScannerAndKeepsTheBase) {
  Board board;
  board.settings[7] = "Y";
  board.settings[8] = "Y";
  board.root.Write("msg/MSGINFO.BBS", std::string(406, '\0'));
  EXPECT_EQ(board.Run(), kExitDone);
  EXPECT_TRUE(board.runner.runs.empty());
  EXPECT_TRUE(board.BaseExists());
  const std::vector<std::string> lines = board.Lines();
  const std::vector<std::string> tail(lines.end() - 3, lines.end());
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
  const std::vector<std::string> tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Calling EchoMail Processor (secho.bat)",
                                            "Waiting for ./secho.bat to export the message base (at most 900 s)",
                                            "Deleting Temporary Message Base", "Deleting *.PRO",
                                            "Deleting *.CLA", "Deleting *.3JS"}));
  // Each status text stood on row 19 while its deletion ran; the last line
  // of blanks on row 20 scrolled the window once more.
  for (int row = 5; row <= 20; ++row) {
    EXPECT_EQ(Trimmed(board.screen.RowText(row)), row == 18 ? "Deleting *.3JS" : "") << "row " << row;
  }
  EXPECT_EQ(board.screen.At(18, 1).fg, kLightRed);
  EXPECT_EQ(board.screen.Foreground(), kLightRed) << "colours are not reset";
  EXPECT_EQ(board.screen.RowText(2).substr(14, 49), kBanner);
}

// Lines built from settings stay in the window, or on their one row below
// it: a MessagePath of 350 characters leaves rows 21 to 25 and the frame.
TEST(HandOff, ALongMessagePathStaysInItsRows) {
  Board board;
  const std::string longPath = board.msg() + std::string(200, 'a') + "/" + std::string(350 - board.msg().size() - 201, 'b');
  ASSERT_EQ(longPath.size(), 350u);
  std::filesystem::create_directories(longPath);
  board.settings[5] = longPath;
  ScopedPath path("/nonexistent");
  LeaveItem(board);
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  EXPECT_TRUE(std::filesystem::exists(longPath + "/MSGINFO.BBS"));
  EXPECT_EQ(Trimmed(board.screen.RowText(21)).size(), 80u);
  EXPECT_TRUE(board.screen.RowText(21).ends_with("...")) << board.screen.RowText(21);
  for (int row = 22; row <= 25; ++row) EXPECT_EQ(Trimmed(board.screen.RowText(row)), "") << "row " << row;
  EXPECT_EQ(board.screen.RowText(1), std::string(80, '\xDC'));
  EXPECT_EQ(board.screen.RowText(2).substr(14, 49), kBanner);
  EXPECT_EQ(board.screen.RowText(3), std::string(80, '\xDF'));
  EXPECT_EQ(Trimmed(board.screen.RowText(4)), "");
}

// Base files are removed by the names the postings opened; a file that
// differs only in letter case is not the base and stays.
TEST(HandOff, OnlyTheBaseFilesThePostingsUsedAreRemoved) {
  Board board;
  board.settings[7] = "Y";
  ScopedPath path("/nonexistent");
  MakeScanner(board, "work/secho.bat", 0644);
  board.root.Write("msg/MSGINFO.BBS", std::string(406, '\0'));
  for (const char* base : {"MSGTXT.BBS", "MSGHDR.BBS", "MSGTOIDX.BBS", "MSGIDX.BBS"}) board.root.Write("msg/" + std::string(base), "");
  for (const char* other : {"msginfo.bbs", "MsgTxt.Bbs", "msghdr.bbs", "msgtoidx.bbs", "msgidx.bbs"}) {
    board.root.Write("msg/" + std::string(other), "another base's file");
  }
  LeaveItem(board);
  EXPECT_EQ(board.Run(), kExitDone);
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(board.msg())) {
    // The base's lock stays, as every lock file does.
    if (entry.path().filename() != ".msgbase.lock") left.push_back(entry.path().filename());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"MsgTxt.Bbs", "msghdr.bbs", "msgidx.bbs", "msginfo.bbs", "msgtoidx.bbs"}));
  for (const std::string& name : left) EXPECT_EQ(board.root.Read("msg/" + name), "another base's file");
}

// The item files go only after the base they were posted into is on disk:
// the batch's appends are synced before the counters count them, and the
// counters before the hand-off; a base that cannot be synced undoes the
// batch and keeps the item files, and the run says why.
TEST(HandOff, ItemFilesGoOnlyOnceTheBaseIsOnDisk) {
  for (bool scannerThere : {true, false}) {
    SCOPED_TRACE(scannerThere ? "scanner exported the base" : "no scanner");
    Board board;
    board.settings[8] = "Y";
    ScopedPath path("/nonexistent");
    if (scannerThere) MakeScanner(board, "work/secho.bat", 0644);
    LeaveItem(board);
    board.Write("LATE.CLA", "+begin 644 x\r\n");
    board.runner.onRun = [&](const CommandSpec&) {
      board.ScannerExports();
      board.Write("NEW.PRO", "+made while the scanner ran\r\n");
    };
    EXPECT_EQ(board.Run(), scannerThere ? kExitDone : kExitSomethingWaits);
    // Without a scanner they stay with the base that holds their messages.
    EXPECT_EQ(board.Files(".PRO"), scannerThere ? std::vector<std::string>{"NEW.PRO"} : std::vector<std::string>{"OLD.PRO"})
        << "made after the search: not posted, not removed";
    EXPECT_EQ(board.Files(".CLA").empty(), scannerThere);
    std::vector<std::string> synced;
    for (const RecordingDisk::Call& call : board.disk.calls) {
      if (call.path.find("/msg") == std::string::npos || call.op.starts_with("write") || call.op.starts_with("truncate")) {
        continue;
      }
      synced.push_back(call.op.substr(0, call.op.find(' ')) + " " + call.path.substr(call.path.rfind('/') + 1));
      EXPECT_TRUE(std::find(call.workFiles.begin(), call.workFiles.end(), "OLD.PRO") != call.workFiles.end());
    }
    // The batch's record and the new files' names (one sync of the base's
    // file system), the appends and the record's entries (one more), then
    // the counters.
    EXPECT_EQ(synced, (std::vector<std::string>{"syncfs msg", "syncfs msg", "sync MSGINFO.BBS", "remove MSGUNDO.$$$"}));

    Board failing;
    failing.settings[8] = "Y";
    if (scannerThere) MakeScanner(failing, "work/secho.bat", 0644);
    failing.OpenLog();
    LeaveItem(failing);
    // The sync of the appends fails.
    failing.disk.failWhen = [syncs = 0](const std::string& p) mutable { return p.ends_with("/msg") && ++syncs == 2; };
    EXPECT_EQ(failing.Run(), kExitErrorReport);
    EXPECT_EQ(failing.Files(".PRO"), std::vector<std::string>{"OLD.PRO"});
    EXPECT_TRUE(ReadHeaders(failing.root).empty()) << "the batch was undone";
    EXPECT_TRUE(failing.runner.runs.empty());
    const std::string report = failing.Joined(0);
    EXPECT_NE(report.find("sync"), std::string::npos) << report;
    EXPECT_EQ(failing.screen.Foreground(), kLightRed);
    const std::vector<std::string> log = failing.LogTexts();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
      return l.starts_with("! ") && l.find("sync " + failing.settings[5]) != std::string::npos &&
             l.ends_with("the item files wait for the next run");
    }));
  }
}

}  // namespace
}  // namespace gate::tx::testing

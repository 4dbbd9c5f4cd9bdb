// The txgate run sequence in-process: settings and their screen, the four
// searches, the consumed export files, and the runs that end on a report.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "outbound/handoff/handoff.h"
#include "outbound/posting/hudson_undo.h"
#include "tests/outbound/tx_fixture.h"

namespace gate::tx::testing {
namespace {

using namespace std::chrono_literals;

// The screen rows are copied while the run waits for a key, and the checks follow after it has
// ended.
TEST(TxRun, ShowsTheTenSettingsAndPausesFourSeconds) {
  Board board;
  // Board::Run writes this as line eleven of gate.cfg. The loop at the end of the test proves that
  // it reaches no line of the transcript.
  board.settings.push_back("an eleventh line that is never read");
  std::vector<std::string> atPause;
  std::vector<int> colours;
  // Rows 5 to 12 have to be read inside the wait, because the run clears the window afterwards. A
  // second wait would append eight more rows and fail the comparisons below as well.
  board.keyboard.onWait = [&] {
    for (int row = 5; row <= 12; ++row) {
      std::string text = board.screen.RowText(row);
      // RowText pads the row with blanks. On a row that is all blank, find_last_not_of gives npos,
      // npos + 1 wraps to 0, and the erase leaves an empty string.
      text.erase(text.find_last_not_of(' ') + 1);
      atPause.push_back(text);
      colours.push_back(board.screen.At(row, 1).fg);
    }
  };
  EXPECT_EQ(board.Run(), kExitDone);

  EXPECT_EQ(atPause, (std::vector<std::string>{
                         "Opening Configuration file",
                         "Ann Lee",
                         "2:250/10",
                         "Message Path: " + board.root / "msg",
                         "Posting on Board #: 5",
                         "Delete Temporary Message Base: N",
                         "Delete Temporary Data Files: N",
                         "Incoming ArcMail Path: /var/spool/in",
                     }));
  EXPECT_EQ(colours, (std::vector<int>{kCyan, 13, 13, 13, 13, 13, 13, 13}));
  // The whole list is compared, so this also proves that the run paused exactly once.
  EXPECT_EQ(board.keyboard.waits, std::vector<std::chrono::milliseconds>{4000ms});
  EXPECT_EQ(board.run.board, 5);
  EXPECT_EQ(board.run.settings.arcMailPath, "/var/spool/in");
  for (const std::string& line : board.Lines()) EXPECT_EQ(line.find("eleventh"), std::string::npos);
}

// The base here exists but holds no message, so neither the scanner nor the deletion of the base
// has a reason to start.
TEST(TxRun, NothingExportedShowsAllFourCaptionsAndKeepsTheBase) {
  Board board;
  board.settings[7] = "Y";  // DeleteMessageBase: yet nothing was posted this run
  // In 406 zero bytes the message counters read 0: a base that is present and empty.
  board.root.Write("msg/MSGINFO.BBS", std::string(406, '\0'));
  EXPECT_EQ(board.Run(), kExitDone);

  const std::vector<std::string> lines = board.Lines();
  // Only the last five lines are compared, which fixes the order of the four searches and shows
  // that nothing is printed after them.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "Searching For *.3SG Files...",
                      "Searching For *.PRO Files...",
                      "Searching For *.CLA Files...",
                      "Searching For *.3JS Files...",
                      "File not found",  // DEL *.3SG; the empty export files went quietly
                  }));
  EXPECT_FALSE(board.run.workDone);
  EXPECT_TRUE(board.runner.runs.empty()) << "no scanner without work";
  EXPECT_TRUE(board.BaseExists());
  EXPECT_FALSE(board.Exists("profile.3pr"));
  EXPECT_FALSE(board.Exists("match.3cl"));
  // The settings pause goes through the keyboard, so it does not count here; any sleep on the
  // clock would be a wait without work.
  EXPECT_TRUE(board.clock.sleeps.empty());

  // The frame stays; the window was cleared below it.
  EXPECT_EQ(board.screen.RowText(2).substr(14, 49), kBanner);
  // At counts columns from 1 while the RowText string counts from 0, so column 15 here is index
  // 14, the first character of the banner.
  EXPECT_EQ(board.screen.At(2, 15).fg, kBlue);
  EXPECT_EQ(board.screen.At(2, 15).bg, kLightGrey);
  // The cast is needed where char is signed: the byte 0xDC would compare as -36 and never equal
  // 220.
  EXPECT_EQ(static_cast<uint8_t>(board.screen.RowText(1)[0]), 0xDC);
  EXPECT_EQ(static_cast<uint8_t>(board.screen.RowText(3)[79]), 0xDF);
}

// A base a run kept, because its scanner failed, is handed to the scanner
// again by the next run, with nothing new to post; a batch a killed run
// left in it is settled first. With nothing to post and no base there, a
// run neither needs MessagePath nor touches it.
TEST(TxRun, AKeptBaseIsHandedToTheScannerAgainWithNothingNewToPost) {
  Board board;
  board.settings[7] = "Y";
  board.settings[8] = "Y";
  board.OpenLog();
  ScopedPath path("/nonexistent");
  board.root.Write("work/secho.bat", "exit 0\n");
  board.Write("OLD.PRO", "+begin 644 x\r\n");
  board.runner.result = {.started = true, .exited = true, .exitStatus = 1};
  board.runner.onRun = nullptr;  // it exported nothing
  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "the scanner failed";
  ASSERT_EQ(ReadHeaders(board.root).size(), 1u);

  // A killed run's batch: a header it wrote, the counters not yet.
  const std::string info = board.root.Read("msg/MSGINFO.BBS");
  board.root.Write("msg/MSGHDR.BBS", board.root.Read("msg/MSGHDR.BBS") + std::string(187, 'h'));
  hudson::BatchRecord record;
  record.board = 5;
  record.before[0] = {true, 406, 0, std::vector<uint8_t>(info.begin(), info.end())};  // MSGINFO.BBS
  record.before[2] = {true, 187, 187, {}};                                         // MSGHDR.BBS
  board.root.Write("msg/MSGUNDO.$$$", hudson::EncodeHead(record));

  board.runner.result = {.started = true, .exited = true, .exitStatus = 0};
  board.runner.onRun = [&](const CommandSpec&) { board.ScannerExports(); };
  EXPECT_EQ(board.Run(), kExitDone);
  EXPECT_TRUE(board.run.workDone);
  EXPECT_EQ(board.runner.runs.size(), 2u) << "the scanner was called again";
  EXPECT_FALSE(board.BaseExists());
  EXPECT_FALSE(std::filesystem::exists(board.msg("MSGUNDO.$$$")));
  EXPECT_TRUE(board.Files(".PRO").empty()) << "its message is exported now";
  const std::vector<std::string> log = board.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "+ postings cut short earlier were undone in " + board.msg().substr(0, board.msg().size() - 1)),
            log.end());

  for (const std::string messagePath : {"no/such/dir", "a-file"}) {
    SCOPED_TRACE("MessagePath " + messagePath);
    Board idle;
    idle.root.Write("a-file", "not a folder");
    idle.settings[5] = idle.root / messagePath;
    idle.settings[7] = "Y";
    EXPECT_EQ(idle.Run(), kExitDone);
    EXPECT_FALSE(idle.run.workDone);
    EXPECT_EQ(idle.root.Read("a-file"), "not a folder");
  }
}

TEST(TxRun, NetMessageBecomesAnItemAndIsPostedAsMessageInTheSameRun) {
  Board board;
  const std::string note = "To: Bob\r\nFrom: Ann\r\nLee\r\nBob Smith\r\nHello there.\r\n";
  board.Write("NOTE.3SG", note);
  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "no scanner on this board";

  EXPECT_FALSE(board.Exists("NOTE.3SG"));
  EXPECT_FALSE(board.Exists("NOTE.UUE"));
  const std::vector<std::string> items = board.Files(".3JS");
  ASSERT_EQ(items, std::vector<std::string>{"14032707.3JS"});
  EXPECT_EQ(SplitLines(board.Read(items[0]), "\r\n").front(), "+begin 644 NOTE.3SG");
  const std::vector<HudsonHeader> headers = ReadHeaders(board.root);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_EQ(headers[0].subject.Text(), "MESSAGE");
  EXPECT_EQ(headers[0].board, 5);
  EXPECT_TRUE(board.Shows("Now posting 14032707.3JS into board #5"));
  EXPECT_TRUE(board.run.workDone);
  if (HaveGnuUudecode()) {
    EXPECT_TRUE(IsItemText(DecodeWithGnu(board.root, board.work(items[0])), note));
  }
}

// An item file is posted once, also when it stays (DeleteDataFiles not
// yes): the journal knows it is in the base. One that no run posted (left
// by a run cut short before its postings) is posted.
TEST(TxRun, AnItemFileIsPostedOnceAlsoWhenItStays) {
  Board board;
  board.Write("profile.3pr", std::string(990, ' '));
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  const std::vector<std::string> items = board.Files(".PRO");
  ASSERT_EQ(items.size(), 1u);

  board.Write("OLD.PRO", "+begin 644 x\r\n");
  const size_t firstRun = board.Lines().size();
  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "a later run, nothing new exported";
  const std::vector<HudsonHeader> headers = ReadHeaders(board.root);
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1].subject.Text(), "PROFILE");
  EXPECT_EQ(headers[1].number, 2);
  const std::string second = board.Joined(firstRun);
  EXPECT_NE(second.find("Now posting OLD.PRO into board # 5"), std::string::npos) << second;
  EXPECT_EQ(second.find("Now posting " + items[0]), std::string::npos) << second;

  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "the base waits for a scanner";
  EXPECT_EQ(ReadHeaders(board.root).size(), 2u);
  std::vector<std::string> left = items;
  left.push_back("OLD.PRO");
  EXPECT_EQ(board.Files(".PRO"), left);
}

// An item no Hudson base can hold (more lines than its 65,535 text blocks
// less the tear line's) between two good ones: the good ones are posted,
// it is kept under a name no search takes, and said on the screen and in
// the log; the run ends with 2. A base that is full keeps its items under
// their names, for a base with room.
TEST(TxRun, AnUnpostableItemBetweenTwoGoodOnesStopsNeither) {
  Board board;
  board.OpenLog();
  board.Write("A.PRO", "+begin 644 a\r\n");
  board.Write("B.PRO", std::string(65535, '\n'));
  board.Write("C.PRO", "+begin 644 c\r\n");
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  const std::vector<HudsonHeader> headers = ReadHeaders(board.root);
  ASSERT_EQ(headers.size(), 2u);
  std::vector<std::string> posted;
  for (const HudsonHeader& h : headers) posted.push_back(board.root.Read("msg/MSGTXT.BBS").substr(h.firstBlock * 256 + 1, 12));
  std::sort(posted.begin(), posted.end());
  EXPECT_EQ(posted, (std::vector<std::string>{"+begin 644 a", "+begin 644 c"}));
  EXPECT_EQ(board.Files(".PRO"), (std::vector<std::string>{"A.PRO", "C.PRO"}));
  EXPECT_EQ(board.Read("B.PRO.too-big"), std::string(65535, '\n'));
  const std::string line = "item file B.PRO not posted: it has more than 65534 lines, more than a Hudson message base "
                           "can hold in one message; kept as B.PRO.too-big";
  EXPECT_NE(board.Joined(0).find(line), std::string::npos) << board.Joined(0);
  const std::vector<std::string> log = board.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "? " + line), log.end());
  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "nothing more to post; the base still waits for a scanner";
  EXPECT_EQ(ReadHeaders(board.root).size(), 2u);

  Board full;
  full.root.Write("msg/MSGINFO.BBS", std::string("\x01\x00\xfe\xff\x01\x00", 6) + std::string(400, '\0'));
  full.Write("D.PRO", "+begin 644 d\r\n");
  EXPECT_EQ(full.Run(), kExitSomethingWaits);
  EXPECT_TRUE(ReadHeaders(full.root).empty());
  EXPECT_EQ(full.Files(".PRO"), std::vector<std::string>{"D.PRO"});
  EXPECT_NE(full.Joined(0).find("item file D.PRO not posted: the message base is full, its message number would be "
                                "65535, past 65534; it waits for a base with room"),
            std::string::npos)
      << full.Joined(0);
}

TEST(TxRun, BoardNumberOutsideOneTo200IsRefusedBeforeAnythingHappens) {
  // The range is checked on the rounded value: "0.4" becomes 0 and "200.6" becomes 201, both
  // outside. "00-1" is read as its leading 00, and "1e9999" is too large for any board. Text
  // without a digit, such as "+.", gets the other reason.
  const struct {
    std::string text;
    std::string why;
  } cases[] = {
      {"0", "boards are 1 to 200"},    {"201", "boards are 1 to 200"},   {"-3", "boards are 1 to 200"},
      {"000", "boards are 1 to 200"},  {"0201", "boards are 1 to 200"},  {"00-1", "boards are 1 to 200"},
      {"0.4", "boards are 1 to 200"},  {"200.6", "boards are 1 to 200"}, {"1e9999", "boards are 1 to 200"},
      {"abc", "it holds no number"},   {"", "it holds no number"},       {"+.", "it holds no number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("BoardNumber \"" + c.text + "\"");
    Board board;
    board.settings[6] = c.text;
    const std::string record(990, 'x');
    board.Write("profile.3pr", record);
    board.Write("NOTE.3SG", "net message");
    board.Write("OLD.PRO", "+begin 644 x\r\n");
    EXPECT_EQ(board.Run(), kExitErrorReport);
    EXPECT_TRUE(board.Shows("BoardNumber \"" + c.text + "\" refused: " + c.why)) << board.Joined(0);
    EXPECT_EQ(board.Read("profile.3pr"), record);
    EXPECT_TRUE(board.Exists("NOTE.3SG"));
    EXPECT_TRUE(board.Files(".3JS").empty());
    EXPECT_EQ(board.Files(".PRO"), std::vector<std::string>{"OLD.PRO"});
    // Not even a lock file may appear in the base directory, so the refusal comes before the base
    // is touched.
    EXPECT_TRUE(std::filesystem::is_empty(board.msg()));
    EXPECT_TRUE(board.keyboard.waits.empty());
    EXPECT_TRUE(board.runner.runs.empty());
  }
}

// BoardNumber is read as rxgate reads a number line of an item: its
// leading decimal number, rounded to the nearest whole number.
TEST(TxRun, BoardNumberIsItsLeadingNumberRounded) {
  const struct {
    std::string text;
    int board;
  } cases[] = {{" 200 ", 200}, {"0005", 5}, {"000000200", 200}, {"01", 1}, {"5.0", 5},   {"4.6", 5},
               {"+5", 5},      {"5x", 5},   {"1e2", 100},        {"12.4", 12}, {"4.5", 4}, {"5.5", 6},
               {"200.4", 200}, {"0.6", 1},  {".9", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE("BoardNumber \"" + c.text + "\"");
    Board board;
    board.settings[6] = c.text;
    board.Write("OLD.PRO", "+begin 644 x\r\n");
    EXPECT_EQ(board.Run(), kExitSomethingWaits);
    EXPECT_EQ(board.run.board, c.board);
    const std::vector<HudsonHeader> headers = ReadHeaders(board.root);
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(headers[0].board, c.board);
    std::string shown = "Posting on Board #: " + c.text;  // as read; the transcript drops trailing blanks
    shown.erase(shown.find_last_not_of(' ') + 1);
    EXPECT_TRUE(board.Shows(shown));
  }
}

// The path is needed only when posting begins. By then the search has already turned NOTE.3SG into
// an item file, and that file is what must survive the error.
TEST(TxRun, MissingMessagePathEndsTheRunWithPathNotFound) {
  Board board;
  board.settings[5] = board.root / "no/such/dir";
  board.settings[7] = "Y";
  board.Write("NOTE.3SG", "net message");
  EXPECT_EQ(board.Run(), kExitErrorReport);

  const std::string all = board.Joined(0);
  const size_t report = all.find("Path not found (");
  ASSERT_NE(report, std::string::npos) << all;
  // The search starts at the report, because the settings screen has already shown the same path
  // further up.
  EXPECT_NE(all.find("no/such/dir/", report), std::string::npos) << all;
  EXPECT_EQ(board.screen.Foreground(), kLightRed);
  EXPECT_TRUE(board.runner.runs.empty()) << "no scanner after an error report";
  EXPECT_EQ(board.Files(".3JS").size(), 1u) << "the prepared item stays for the next run";
}

// Another program holds the base's lock for the whole wait: the run says
// so, posts nothing, keeps its items and ends with 2, and does not wait a
// second time for the hand-off.
TEST(TxRun, ABaseLockHeldElsewhereKeepsTheItemsForTheNextRun) {
  Board board;
  board.OpenLog();
  board.settings[8] = "Y";
  board.Write("OLD.PRO", "+begin 644 x\r\n");
  const int held = open(board.msg(".msgbase.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(board.Run(), kExitSomethingWaits);
  close(held);
  EXPECT_EQ(board.Files(".PRO"), std::vector<std::string>{"OLD.PRO"});
  EXPECT_FALSE(board.BaseExists());
  EXPECT_TRUE(board.runner.runs.empty());
  EXPECT_EQ(board.clock.sleeps.size(), 600u) << "one wait of 60 s in tenths";
  const std::string line = "message base " + board.settings[5] + " busy: another program held its lock " +
                           board.settings[5] + "/.msgbase.lock for 60 s; nothing more is posted or removed, the next "
                           "run goes on";
  EXPECT_NE(board.Joined(0).find(line), std::string::npos) << board.Joined(0);
  const std::vector<std::string> log = board.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "? " + line), log.end()) << ::testing::PrintToString(log);

  EXPECT_EQ(board.Run(), kExitSomethingWaits) << "no scanner on this board";
  EXPECT_EQ(ReadHeaders(board.root).size(), 1u) << "the next run posts it";
}

// A BBS posting into the base holds byte 406 of MSGINFO.BBS (a POSIX
// byte lock, as a DOS message-base library takes it): txgate waits for it,
// a bounded wait, and posts once it is let go, or keeps its items.
TEST(TxRun, AByteLockOfTheBaseHeldByABbsIsWaitedForWithinABound) {
  struct Case {
    const char* name;
    int releasedAfterWaits;  // 0: held all the while
    size_t headers;
  };
  for (const Case& c : {Case{"let go after half a second", 5, 2}, Case{"held all the wait", 0, 1}}) {
    SCOPED_TRACE(c.name);
    Board board;
    board.Write("FIRST.PRO", "+begin 644 x\r\n");
    ASSERT_EQ(board.Run(), kExitSomethingWaits) << "no scanner on this board";
    board.Write("NEXT.PRO", "+begin 644 y\r\n");
    const int bbs = open(board.msg("MSGINFO.BBS").c_str(), O_RDWR);
    ASSERT_GE(bbs, 0);
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = 406;
    byte.l_len = 1;
    ASSERT_EQ(fcntl(bbs, F_SETLK, &byte), 0);
    board.clock.sleeps.clear();
    board.clock.onSleep = [&] {
      if (static_cast<int>(board.clock.sleeps.size()) == c.releasedAfterWaits) close(bbs);
    };
    EXPECT_EQ(board.Run(), kExitSomethingWaits);
    board.clock.onSleep = nullptr;
    if (c.releasedAfterWaits == 0) {
      EXPECT_EQ(board.clock.sleeps.size(), 600u) << "one wait of 60 s in tenths";
      EXPECT_NE(board.Joined(0).find("busy: another program held byte 406 of " + board.msg("MSGINFO.BBS")),
                std::string::npos)
          << board.Joined(0);
      close(bbs);
    }
    EXPECT_EQ(ReadHeaders(board.root).size(), c.headers);
  }
}

// A write that fails says what failed, the system's words for it, and
// what to do; the posting is undone and its item waits.
TEST(TxRun, AFailedWriteIsReportedWithTheSystemsWordsAndWhatToDo) {
  Board board;
  board.OpenLog();
  board.Write("OLD.PRO", "+begin 644 x\r\n");
  // The disk looks up failures by operation and path, so only positioned writes to the text file
  // fail, with the error for a full disk.
  board.disk.failures["writeat " + board.msg("MSGTXT.BBS")] = ENOSPC;
  EXPECT_EQ(board.Run(), kExitErrorReport);
  const std::string report = "Disk full (post of OLD.PRO undone after failed write " + board.msg("MSGTXT.BBS") +
                             "): No space left on device; make room there; what this run did not finish waits for "
                             "the next run";
  EXPECT_NE(board.Joined(0).find(report), std::string::npos) << board.Joined(0);
  const std::vector<std::string> log = board.LogTexts();
  EXPECT_NE(std::find(log.begin(), log.end(), "! " + report), log.end()) << ::testing::PrintToString(log);
  // No header may remain for a message whose text could not be written.
  EXPECT_TRUE(ReadHeaders(board.root).empty());
  EXPECT_EQ(board.Files(".PRO"), std::vector<std::string>{"OLD.PRO"});
}

// A failed batch whose putting back fails too (the disk refuses what
// would undo it): its record stays beside the base, the run says so and
// ends on its error report (status 1), and the next run puts the base back before it
// posts, every item once and the earlier message kept.
TEST(TxRun, ABatchThatCannotBePutBackKeepsItsRecordForTheNextRun) {
  struct Case {
    const char* name;
    std::vector<std::string> failing;  // ops as the disk records them, under msg/
    std::string report;                // in the error report, "@" for the base's folder
    bool entryFails = false;           // the record's entries fail to be written, its head not
  };
  const Case cases[] = {
      {"the record's entry after a whole message, then the headers' truncation",
       {"truncate MSGHDR.BBS"},
       " NOT undone (could not put back @/MSGHDR.BBS) after failed write @/MSGUNDO.$$$): Input/output error", true},
      {"the header's write, then the text blocks' truncation",
       {"writeat MSGHDR.BBS", "truncate MSGTXT.BBS"},
       " NOT undone (could not put back @/MSGTXT.BBS) after failed write @/MSGHDR.BBS): Input/output error"},
      {"the counters' rewrite and their putting back", {"writeat MSGINFO.BBS"},
       "(2 postings NOT undone (could not put back @/MSGINFO.BBS) after failed write @/MSGINFO.BBS)"},
      {"every sync of the base", {"syncfs "}, "Device I/O error (sync @): Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    ScopedPath path("/nonexistent");
    board.root.Write("work/secho.bat", "exit 0\n");
    board.Write("A.PRO", "+begin 644 A\r\n");
    ASSERT_EQ(board.Run(), kExitDone);
    board.OpenLog();
    board.Write("B.PRO", "+begin 644 B\r\n");
    board.Write("C.PRO", "+begin 644 C\r\n");
    for (const std::string& op : c.failing) {
      const size_t blank = op.find(' ');
      const std::string file = op.substr(blank + 1);
      board.disk.failures[op.substr(0, blank) + " " + (file.empty() ? board.settings[5] : board.msg(file))] = EIO;
    }
    // From the sync that follows the record's head on.
    if (c.entryFails) {
      board.disk.beforeCall = [&](const std::string& op) {
        if (op == "syncfs " + board.settings[5]) board.disk.failures["write " + board.msg("MSGUNDO.$$$")] = EIO;
      };
    }
    EXPECT_EQ(board.Run(), kExitErrorReport) << "the run ended on its error report";
    std::string report = c.report;
    for (size_t at; (at = report.find('@')) != std::string::npos;) report.replace(at, 1, board.settings[5]);
    EXPECT_NE(board.Joined(0).find(report), std::string::npos) << board.Joined(0);
    const std::string said = "message base " + board.settings[5] + " holds a batch of postings that could not be put back";
    EXPECT_NE(board.Joined(0).find(said), std::string::npos) << board.Joined(0);
    const std::vector<std::string> log = board.LogTexts();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& line) {
      return line.starts_with("? " + said) &&
             line.ends_with("its record " + board.msg("MSGUNDO.$$$") +
                            " stays, nothing more is posted or removed, the next run puts it back");
    })) << ::testing::PrintToString(log);
    EXPECT_TRUE(std::filesystem::exists(board.msg("MSGUNDO.$$$")));
    EXPECT_EQ(board.Files(".PRO"), (std::vector<std::string>{"A.PRO", "B.PRO", "C.PRO"}));

    board.disk.beforeCall = nullptr;
    board.disk.failures.clear();
    EXPECT_EQ(board.Run(), kExitDone) << ::testing::PrintToString(board.LogTexts());
    EXPECT_FALSE(std::filesystem::exists(board.msg("MSGUNDO.$$$")));
    const gate::testing::Base base = gate::testing::ReadBase(board.settings[5]);
    EXPECT_TRUE(base.problems.empty()) << ::testing::PrintToString(base.problems);
    ASSERT_EQ(base.messages.size(), 3u);
    for (const char* item : {"A", "B", "C"}) {
      EXPECT_EQ(std::count_if(base.messages.begin(), base.messages.end(),
                              [&](const auto& m) { return m.text.starts_with("+begin 644 " + std::string(item)); }),
                1)
          << item;
    }
  }
}

TEST(TxRun, UnreadableSettingsEndTheRunDuringStepTwo) {
  struct Case {
    std::vector<std::string> args;
    int lines;
    std::string reportStart;
  };
  // Nine lines leave out the last setting, so the reader meets the end of the file. In the other
  // cases gate.cfg is complete and only the arguments are wrong.
  const Case cases[] = {
      {{"gate.cfg"}, 9, "Input past end of file (read gate.cfg)"},
      {{"missing.cfg"}, 10, "File not found (open missing.cfg)"},
      {{}, 10, "Bad file name (open the configuration file: no name given"},
      {{"gate.cfg", "extra"}, 10, "Bad file name (open the configuration file: one name expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reportStart);
    Board board;
    board.settings.resize(c.lines);
    board.Write("profile.3pr", std::string(990, ' '));
    EXPECT_EQ(board.Run(c.args), kExitErrorReport);
    const std::vector<std::string> lines = board.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Opening Configuration file");
    // rfind with position 0 matches only at the start, so the report must follow the caption
    // directly, with no setting shown between them.
    EXPECT_EQ(board.Joined(2).rfind(c.reportStart, 0), 0u) << board.Joined(2);
    EXPECT_TRUE(board.Files(".PRO").empty());
    EXPECT_TRUE(board.keyboard.waits.empty());
  }
}

// Board::Run writes the file as gate.cfg whatever the arguments say, so on a case-sensitive file
// system the upper-case name must be found by search.
TEST(TxRun, SettingsFileNamedInAnotherLetterCaseIsFound) {
  Board board;
  EXPECT_EQ(board.Run({"GATE.CFG"}), kExitDone);
  EXPECT_TRUE(board.Shows("Ann Lee"));
}

// The log says what the run did with each file, in order.
TEST(TxRun, TheLogTellsWhatBecameOfEachFile) {
  Board board;
  board.OpenLog();
  board.settings[7] = "Y";
  board.settings[8] = "Y";
  ScopedPath path("/nonexistent");
  board.root.Write("work/secho.bat", "exit 0\n");
  board.Write("match.3cl", std::string(480, ' '));
  board.Write("NOTE.3SG", "net message");
  EXPECT_EQ(board.Run(), kExitDone);
  std::vector<std::string> log = board.LogTexts();
  for (std::string& line : log) {
    const std::string msg = board.root / "msg";
    if (line.find(msg) != std::string::npos) line.replace(line.find(msg), msg.size(), "MSG");
  }
  EXPECT_EQ(log, (std::vector<std::string>{
                     "- export file match.3cl read, 1 record",
                     "+ item file 14032807.CLA made from match.3cl record 1",
                     "+ export file match.3cl removed, its item file is on disk",
                     "+ item file 14032907.3JS made from NOTE.3SG",
                     "+ net message NOTE.3SG removed, its item file 14032907.3JS is on disk",
                     "+ posted 14032807.CLA on board 5 as message 1",
                     "+ posted 14032907.3JS on board 5 as message 2",
                     "- scanner ./secho.bat started, time limit 900 s",
                     "+ scanner ./secho.bat exited with status 0",
                     "+ message base removed from MSG (5 files), the scanner has it",
                     "+ item file 14032807.CLA removed",
                     "+ item file 14032907.3JS removed",
                 }));
}

}  // namespace
}  // namespace gate::tx::testing

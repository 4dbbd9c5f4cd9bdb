// The run sequence in-process: rows, colours and the order of the screen's
// phases, seen through the screen model and what it tells its renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/fake_clock.h"
#include "tests/support/fake_runner.h"
#include "tests/support/recording_disk.h"
#include "tests/support/recording_sink.h"
#include "common/clock.h"
#include "common/door_records.h"
#include "tests/inbound/rx_packet_fixture.h"
#include "tests/inbound/rx_fixture.h"
#include "inbound/rx_run.h"
#include "inbound/rx_sequence.h"

namespace gate::rx {
namespace {

using testing::Board;
using testing::ScopedPath;
using testing::ScopedWorkingDirectory;
using testing::SettingsText;

// Runs RunRxgate in-process against a temporary board and checks what it leaves behind: screen
// cells, the ordered log of writes and window changes, disk operations, files and the exit status.
// Each test builds a fresh Sequence, puts packets, bundles or settings on its board, arranges any
// failure or late delivery, and only then starts the run. The screen is read in two ways: the sink
// holds the history, so order can be tested, while the screen model holds just the final state.
// Rows and columns count from 1.
constexpr std::string_view kBanner = "Orrindale's DUETLINK EchoMail TO Data Version 1.0";

// Member order matters, since members are built from top to bottom and destroyed in reverse. The
// screen needs the sink's address, run needs the five members it is given, and cwd and path take
// folders from board, so they must come after it and are gone before it is.
struct Sequence {
  Board board;
  gate::testing::RecordingSink sink;
  Screen screen{&sink};
  gate::testing::FakeClock clock{{2026, 7, 20, 14, 5, 33}};
  gate::testing::FakeRunner runner;
  gate::testing::RecordingDisk disk;
  RxRun run{.screen = screen, .clock = clock, .runner = runner, .settings = {}, .disk = disk};
  ScopedWorkingDirectory cwd{board.work()};
  ScopedPath path{board.bin()};
};

TEST(RunSequence, RowsColoursAndTheFrameDrawnAgainAfterTheBundles) {
  Sequence s;
  s.board.FakeArchiver("PKUNZIP");
  s.board.WriteIn("B.MO0", "PK\x03\x04");
  EXPECT_EQ(RunRxgate(s.run, "gate.cfg"), kExitHandled);

  const auto& e = s.sink.writes;
  struct Expected {
    std::string text;
    int row, col, fg, bg;
  };
  // The banner stands first and last on purpose: the last entry can only be met by a second write
  // of it, after the unzipping.
  const Expected writes[] = {
      {std::string(kBanner), 2, 15, kBlue, kLightGrey},
      {"Reading GATE.CFG For Information...", 5, 1, kCyan, kBlack},
      {"Path to Incoming ArcMail: " + s.board.in(), 6, 1, kLightCyan, kBlack},
      {"Sysop: John Doe", 7, 1, kLightCyan, kBlack},
      {"Checking incoming ArcMail...", 12, 1, kLightRed, kBlack},
      {"Unzipping " + s.board.in() + "/B.MO0", 13, 1, kLightMagenta, kBlack},
      {std::string(kBanner), 2, 15, kBlue, kLightGrey},
  };
  size_t at = 0;
  for (const Expected& w : writes) {
    at = s.sink.FindWrite(w.text, at);
    // This must be an ASSERT: a text not found gives an index past the end, and the lines below
    // would read e there.
    ASSERT_LT(at, e.size()) << "missing, or out of order: " << w.text;
    EXPECT_EQ(e[at].text, w.text);
    EXPECT_EQ((std::vector<int>{e[at].row, e[at].col, e[at].fg, e[at].bg}),
              (std::vector<int>{w.row, w.col, w.fg, w.bg}))
        << w.text;
    // Stepping past the match keeps one write from serving two entries. After the loop, at - 1 is
    // therefore the second banner.
    ++at;
  }
  const std::vector<std::string>& events = s.sink.events;
  // The search starts at the event of the second banner, so a window set earlier in the run does
  // not count.
  EXPECT_NE(std::find(events.begin() + static_cast<std::ptrdiff_t>(e[at - 1].event), events.end(), "WindowSet 5,20"),
            events.end())
      << "missing, or out of order: the window 5..20 after the second frame";

  // The second frame is the first one again.
  const uint8_t blocks[] = {0xDC, 0xDB, 0xDF};
  const uint8_t colours[] = {kDarkGrey, kLightGrey, kDarkGrey};
  for (int row = 1; row <= 3; ++row) {
    // The banner is 49 characters long and starts at column 15, so it ends at column 63. Columns
    // 14 and 64 are the frame cells on either side of it, 1 and 80 the edges of the screen.
    for (int col : {1, 14, 64, 80}) {
      EXPECT_EQ(s.screen.At(row, col).ch, blocks[row - 1]) << row << "," << col;
      EXPECT_EQ(s.screen.At(row, col).fg, colours[row - 1]) << row << "," << col;
    }
  }
  // RowText is indexed from 0, so position 14 is screen column 15.
  EXPECT_EQ(s.screen.RowText(2).substr(14, kBanner.size()), kBanner);
  EXPECT_EQ(s.screen.WindowTop(), 5);
  EXPECT_EQ(s.screen.WindowBottom(), 20);
  EXPECT_EQ(s.screen.Foreground(), kCyan);
}

TEST(RunSequence, DoorFilesGoOnDiskBeforeThePacketsReadAreRemoved) {
  Sequence s;
  gate::testing::RecordingDisk& disk = s.disk;
  s.board.WriteWork("A.PKT", testing::Packet({testing::ItemMessage("PROFILE", testing::ItemLines(ProfileLayout()))}));
  s.board.WriteWork("B.PKT", testing::Packet({testing::ItemMessage("CLASSIFIED", testing::ItemLines(ClassifiedLayout()))}));
  // A mailer delivering while the run goes on.
  disk.onFirstSync = [&] { s.board.WriteWork("LATE.PKT", testing::Packet({})); };
  EXPECT_EQ(RunRxgate(s.run, "gate.cfg"), kExitHandled);
  // The order in which the two packets are removed is left open: the names are taken as found,
  // used in the expected list, and compared as a set at the end.
  std::vector<std::string> found;
  for (const std::string& op : disk.Ops()) {
    if (op.rfind("remove ", 0) == 0) found.push_back(op.substr(7));
  }
  // Stops the test before found[0] and found[1] are read, and also shows that LATE.PKT was not
  // removed.
  ASSERT_EQ(found.size(), 2u);
  // The board's first run makes its dupe store (whole, then under its
  // name) before it appends a record, and lists each packet's records in
  // it before they are appended; what was tossed is in the store after the
  // door files and before the removals.
  const std::vector<std::string> expected{"sync .rxgate.dupes.new", "syncdir .", "sync .rxgate.appending",
                                          "sync .rxgate.appending", "sync match.ad", "sync profile.dat", "syncdir .", "sync .rxgate.dupes",
                                          "remove " + found[0], "remove " + found[1], "syncdir ."};
  EXPECT_EQ(disk.SyncsAndRemovals(), expected);
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), (std::set<std::string>{"A.PKT", "B.PKT"}));
  EXPECT_TRUE(std::filesystem::exists(s.board.work("LATE.PKT"))) << "it arrived after the search";
}

TEST(RunSequence, APacketThatCannotBeRemovedIsSaidAndEndsWithStatus2) {
  Sequence s;
  gate::testing::RecordingDisk& disk = s.disk;
  // Failures are keyed by the operation's text as it appears in the log. EACCES is what gives
  // "Permission denied" in the row checked below.
  disk.failures["remove A.PKT"] = EACCES;
  s.board.WriteWork("A.PKT", testing::Packet({}));
  EXPECT_EQ(RunRxgate(s.run, "gate.cfg"), kExitNotHandled);
  // The message is exactly 74 characters; the rest of the 80-column row is not compared.
  EXPECT_EQ(s.screen.RowText(19).substr(0, 74),
            "Packet A.PKT not removed (Permission denied): the next run tosses it again");
  EXPECT_TRUE(std::filesystem::exists(s.board.work("A.PKT")));
  // The failed attempt is still logged, and no syncdir follows it because nothing was removed.
  EXPECT_EQ(disk.SyncsAndRemovals(), std::vector<std::string>{"remove A.PKT"}) << "no door file, no sync";
}

// Items go from the packet to the door files without files of their own:
// whatever bears the names of the old temporary files is not rxgate's.
TEST(RunSequence, FilesNamedLikeOldTemporaryFilesAreLeftAlone) {
  Sequence s;
  // PROFILE.$$$ here and the profile.$$$ link below differ only in case, so the test needs a
  // case-sensitive file system.
  for (const char* name : {"PROFILE.$$$", "Match.$$$", "netmess.$$$"}) s.board.WriteWork(name, "not ours");
  std::filesystem::create_directory(s.board.work("1.$$$"));
  // Anything written through this link would land in PROFILE.DAT, so the check of that file's
  // contents also covers the link.
  std::filesystem::create_symlink("PROFILE.DAT", s.board.work("profile.$$$"));
  s.board.WriteWork("PROFILE.DAT", "door data");
  RunRxgate(s.run, "gate.cfg");
  for (const char* name : {"PROFILE.$$$", "Match.$$$", "netmess.$$$"}) {
    EXPECT_EQ(s.board.root.Read("work/" + std::string(name)), "not ours") << name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(s.board.work("1.$$$")));
  EXPECT_TRUE(std::filesystem::is_symlink(s.board.work("profile.$$$")));
  EXPECT_EQ(s.board.root.Read("work/PROFILE.DAT"), "door data");
}

TEST(RunSequence, ErrorReportAtTheCursorThenColour7On0) {
  struct Case {
    // No value means the run starts without a gate.cfg.
    std::optional<std::string> settings;
    std::string row6, row7;
  };
  const Case cases[] = {
      {SettingsText("in", 9), "Error nr  62  occurred. ", ""},
      {std::nullopt, "Error nr  53  occurred. ", "File: " + std::string(12, ' ') + " not found..."},
  };
  for (const Case& c : cases) {
    // A new board and screen for each case, so no text from the first report can remain in the
    // rows of the second.
    Sequence s;
    if (c.settings) {
      s.board.WriteSettings(*c.settings);
    } else {
      std::filesystem::remove(s.board.work("gate.cfg"));
    }
    EXPECT_EQ(RunRxgate(s.run, "gate.cfg"), kExitErrorReport);
    // Padding to the full width also proves that nothing follows the text; an empty row7 demands a
    // wholly blank row.
    EXPECT_EQ(s.screen.RowText(6), c.row6 + std::string(kScreenCols - c.row6.size(), ' '));
    EXPECT_EQ(s.screen.RowText(7), c.row7 + std::string(kScreenCols - c.row7.size(), ' '));
    EXPECT_EQ(s.screen.At(6, 1).fg, kCyan) << "the report is in the colour of the moment";
    // The report's cells keep their cyan, while the colour for later writes is already back to
    // light grey on black.
    EXPECT_EQ(s.screen.Foreground(), kLightGrey);
    EXPECT_EQ(s.screen.Background(), kBlack);
  }
}

}  // namespace
}  // namespace gate::rx

// The terminal renderer on a real terminal: screen_demo runs in a detached
// tmux session of 80x25 and the pane's contents are read back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/tmux_pane.h"

namespace {

using gate::testing::Repeat;
using gate::testing::Shell;
using gate::testing::TmuxAvailable;
using gate::testing::TmuxServer;

// Colours of the cells of one line of `capture-pane -e` output.
struct CellColour { int fg = 39, bg = 49; };
// Walks the line once, keeping the current colours in now and storing a copy for each character
// shown. The result is indexed by screen column as long as every character is one cell wide.
std::vector<CellColour> Colours(const std::string& line) {
  std::vector<CellColour> cells;
  CellColour now;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const size_t end = line.find('m', i);
      std::istringstream params(line.substr(i + 2, end - i - 2));
      // A sequence may carry several numbers: "0;93;44" resets, then sets foreground 93 and
      // background 44. Numbers outside the ranges below, such as 1 for bold, change nothing.
      for (std::string p; std::getline(params, p, ';');) {
        const int v = p.empty() ? 0 : std::stoi(p);
        if (v == 0) now = CellColour{};
        else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) now.fg = v;
        else if ((v >= 40 && v <= 47) || v == 49) now.bg = v;
      }
      i = end + 1;
      continue;
    }
    // UTF-8 continuation bytes (10xxxxxx) add no cell: U+2584 is E2 96 84, and only E2 counts.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) cells.push_back(now);
    ++i;
  }
  return cells;
}

TEST(TerminalInTmux, FrameWindowAndStatusLineOnARealTerminal) {
  if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
  char dirTemplate[] = "/tmp/gate-tmux-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::vector<std::string> rows, escaped;
  std::string cursor;
  // tmux counts from 0, so this is the first column of row 23, with a scroll region covering all
  // 25 rows.
  const std::string expectedCursor = "0 22 0 24\n";  // column, row, region
  {
    TmuxServer server(dir + "/socket");
    server.Start(SCREEN_DEMO_PATH, "demo-done");
    server.WaitFor("demo-done");
    // A capture is accepted only once cursor, region and last line are all final. The cursor is
    // stored outside the lambda so that the check further down sees the last value read.
    rows = server.CaptureWhen([&](const std::vector<std::string>& now) {
      cursor = Shell(server.tmux() + " display -p '#{cursor_x} #{cursor_y} #{scroll_region_upper} "
                                     "#{scroll_region_lower}'");
      return cursor == expectedCursor && now[18].rfind("Line 30", 0) == 0;
    });
    // Taken again with the colour sequences kept, while the server still lives.
    escaped = server.Capture(true);
  }
  rmdir(dir.c_str());

  EXPECT_EQ(rows[0], Repeat("\u2584", 80));
  // 14 blocks, 49 characters of text and 17 blocks fill the 80 columns, so the text covers cells
  // 14 to 62.
  EXPECT_EQ(rows[1], Repeat("\u2588", 14) + "Orrindale's DUETLINK EchoMail TO Data Version 1.0" +
                         Repeat("\u2588", 17));
  EXPECT_EQ(rows[2], Repeat("\u2580", 80));
  EXPECT_EQ(rows[3], "");
  // 30 lines in rows 5..20: lines 16..30 on rows 5..19, row 20 blank.
  for (int row = 5; row <= 19; ++row) {
    EXPECT_EQ(rows[row - 1].substr(0, 7), "Line " + std::to_string(row + 11)) << "row " << row;
  }
  // The arrows and the bullet are the code page 437 glyphs for bytes 1B and 07: the clear-screen
  // sequence has to appear as text, not act on the screen.
  EXPECT_EQ(rows[18], "Line 30 \u2190[2J\u2190[H\u2022");
  EXPECT_EQ(rows[19], "");
  EXPECT_EQ(rows[20], "");
  EXPECT_EQ(rows[21], std::string(19, ' ') + "Status at row 22");
  for (int row = 23; row <= 25; ++row) EXPECT_EQ(rows[row - 1], "") << "row " << row;
  EXPECT_EQ(cursor, expectedCursor) << "cursor below the last used row, region reset";

  ASSERT_GE(escaped.size(), 22u);
  const std::vector<CellColour> frame = Colours(escaped[0]);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame[0].fg, 90);
  const std::vector<CellColour> banner = Colours(escaped[1]);
  ASSERT_GE(banner.size(), 64u);
  // Cells 13 and 63 are the blocks on either side of the text, cell 14 its first letter.
  EXPECT_EQ(banner[13].fg, 37);
  EXPECT_EQ(banner[14].fg, 34);
  EXPECT_EQ(banner[14].bg, 47);
  EXPECT_EQ(banner[63].fg, 37);
  const std::vector<CellColour> status = Colours(escaped[21]);
  ASSERT_GE(status.size(), 20u);
  // Cell 19 is the first letter after the 19 blanks.
  EXPECT_EQ(status[19].fg, 93);
  EXPECT_EQ(status[19].bg, 44);
}

}  // namespace

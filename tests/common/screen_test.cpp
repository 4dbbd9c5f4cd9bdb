/*
 * Checks the cells, cursor and colours that Screen keeps for 25 rows of 80 columns, and the events
 * it passes on to a sink. A test usually sets a window, moves the cursor, writes, and then reads
 * the result back through At and RowText; those that care how a write was split or whether it
 * scrolled compare the strings gathered by a RecordingSink. A Screen also works with no sink at
 * all. Rows and columns count from 1, while the string from RowText counts from 0, so its offset
 * 14 is column 15. Rows 5 to 20 are the scrolling window throughout, and much of the checking is
 * that nothing outside them moves.
 */
#include "common/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_sink.h"

namespace gate {
namespace {

using testing::RecordingSink;

// The text is 49 characters long, a length the tests below rely on: starting at column 15, it ends
// at column 63.
constexpr char kBanner[] = "Orrindale's DUETLINK EchoMail TO Data Version 1.0";

// Fills a text with blanks to a full row, since RowText gives all 80 columns.
std::string Padded(std::string text) {
  text.resize(kScreenCols, ' ');
  return text;
}

TEST(Screen, FrameHasBlockRowsAndBannerAtRow2Column15) {
  Screen s;
  s.Write("leftover");
  s.DrawFrame(kBanner);

  struct Row { int row; uint8_t ch; uint8_t fg; };
  for (const Row& r : {Row{1, 0xDC, 8}, Row{2, 0xDB, 7}, Row{3, 0xDF, 8}}) {
    for (int col = 1; col <= kScreenCols; ++col) {
      // The banner's own cells have other colours and are checked after the loop.
      if (r.row == 2 && col >= 15 && col < 15 + 49) continue;
      SCOPED_TRACE(::testing::Message() << "row " << r.row << " col " << col);
      EXPECT_EQ(s.At(r.row, col), (Cell{r.ch, r.fg, 0}));
    }
  }
  EXPECT_EQ(s.RowText(2).substr(14, 49), kBanner);
  EXPECT_EQ(s.At(2, 15), (Cell{'O', 1, 7}));
  EXPECT_EQ(s.At(2, 63), (Cell{'0', 1, 7}));
  EXPECT_EQ(s.RowText(4), Padded(""));
  EXPECT_EQ(s.RowText(5), Padded("")) << "the clear removed the earlier text";
  // Drawing the frame leaves its own colours behind, 3 on 0, for whatever is written next.
  EXPECT_EQ(s.Foreground(), 3);
  EXPECT_EQ(s.Background(), 0);
}

TEST(Screen, WindowScrollLeavesFrameAndStatusRowsInPlace) {
  Screen s;
  s.DrawFrame(kBanner);
  s.SetWindow(5, 20);
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorCol(), 1);
  // GotoXY takes screen positions, not positions within the window, so a row below the window can
  // be written while the window is set.
  s.GotoXY(22, 20);
  s.Write("Status at 22");
  s.GotoXY(5, 1);
  s.SetColour(7, 1);
  for (int i = 1; i <= 20; ++i) s.WriteLine("Line " + std::to_string(i));

  const std::string row22 = s.RowText(22);
  EXPECT_EQ(row22, Padded(std::string(19, ' ') + "Status at 22"));
  EXPECT_EQ(s.RowText(2).substr(14, 49), kBanner);
  EXPECT_EQ(s.At(1, 80).ch, 0xDC);
  EXPECT_EQ(s.At(3, 1).ch, 0xDF);
  EXPECT_EQ(s.RowText(4), Padded(""));
  // 20 lines in 16 rows: five scrolls, the last one after "Line 20".
  for (int row = 5; row <= 19; ++row) {
    EXPECT_EQ(s.RowText(row), Padded("Line " + std::to_string(row + 1))) << "row " << row;
  }
  EXPECT_EQ(s.RowText(20), Padded(""));
  EXPECT_EQ(s.At(20, 1).bg, 1) << "the new bottom row takes the current background";
  EXPECT_EQ(s.RowText(21), Padded(""));
  EXPECT_EQ(s.CursorRow(), 20);
}

// Filling column 80 already takes the text to the next row, so a line end directly after it must
// not move down again. From row 10 the "b" lands on row 11, not 12; from row 20 the window scrolls
// once, leaving the full row on 19 and the "b" on 20.
TEST(Screen, FullRowThenLineEndAddsNoEmptyRow) {
  struct Case { const char* name; int startRow; int rowAfter; int scrolls; };
  for (const Case& c : {Case{"mid window", 10, 11, 0}, Case{"window bottom", 20, 20, 1}}) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    Screen s(&sink);
    s.SetWindow(5, 20);
    s.GotoXY(c.startRow, 1);
    s.Write(std::string(80, 'a'));
    s.LineEnd();
    s.Write("b");
    EXPECT_EQ(s.CursorRow(), c.rowAfter);
    EXPECT_EQ(s.CursorCol(), 2);
    EXPECT_EQ(s.At(c.rowAfter, 1).ch, 'b');
    EXPECT_EQ(s.RowText(c.rowAfter - 1), std::string(80, 'a'));
    int scrolls = 0;
    // rfind with position 0 is a test for a prefix, and its true or false adds 1 or 0.
    for (const std::string& e : sink.events) scrolls += e.rfind("Scrolled", 0) == 0;
    EXPECT_EQ(scrolls, c.scrolls);
  }
}

TEST(Screen, LongWriteIsReportedAsOneRunPerRow) {
  RecordingSink sink;
  Screen s(&sink);
  s.SetWindow(5, 20);
  s.GotoXY(19, 71);
  s.SetColour(14, 1);
  // Drops the events of the setup, so that only those of the one Write are compared.
  sink.events.clear();
  s.Write(std::string(100, 'x'));
  // From column 71 there is room for 10 of the 100 bytes, then a full row of 80, then the last 10.
  // The scroll is reported between the runs, before the text that needed the new row; a sink that
  // draws in this order ends up with the same picture.
  EXPECT_EQ(sink.events, (std::vector<std::string>{
                             "Wrote 19,71 10 14/1",
                             "Wrote 20,1 80 14/1",
                             "Scrolled 5,20 1",
                             "Wrote 20,1 10 14/1",
                         }));
  EXPECT_EQ(s.RowText(18), Padded(std::string(70, ' ') + std::string(10, 'x')));
  EXPECT_EQ(s.RowText(19), std::string(80, 'x'));
  EXPECT_EQ(s.RowText(20), Padded(std::string(10, 'x')));
}

TEST(Screen, ClearEmptiesWholeScreenBeforeWindowAndOnlyWindowAfter) {
  Screen s;
  s.DrawFrame(kBanner);
  s.GotoXY(22, 1);
  s.Write("status");
  s.SetColour(7, 4);
  s.Clear();
  // With no window set, the clear takes the frame rows too and fills them with the current
  // colours.
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(s.At(row, 80), (Cell{' ', 7, 4})) << row;
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);

  s.SetColour(3, 0);
  s.DrawFrame(kBanner);
  s.SetWindow(5, 20);
  s.GotoXY(22, 1);
  s.Write("status");
  s.GotoXY(12, 40);
  s.Write("in the window");
  s.SetColour(7, 2);
  s.Clear();
  EXPECT_EQ(s.RowText(2).substr(14, 49), kBanner);
  EXPECT_EQ(s.RowText(22), Padded("status"));
  for (int row = 5; row <= 20; ++row) EXPECT_EQ(s.At(row, 40), (Cell{' ', 7, 2})) << row;
  // The row just below the window keeps background 0, not the 2 of the clear.
  EXPECT_EQ(s.At(21, 1).bg, 0);
  EXPECT_EQ(s.CursorRow(), 5);
  EXPECT_EQ(s.CursorCol(), 1);
}

TEST(Screen, LineEndOutsideWindowMovesDownButNeverOntoRow25) {
  RecordingSink sink;
  Screen s(&sink);
  s.SetWindow(5, 20);
  s.GotoXY(21, 30);
  s.WriteLine("first");
  EXPECT_EQ(s.CursorRow(), 22);
  // These go from row 22 to 24, and the next one stays there: row 25 is reached by GotoXY, not by
  // a line end.
  s.LineEnd();
  s.LineEnd();
  EXPECT_EQ(s.CursorRow(), 24);
  s.LineEnd();
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.CursorCol(), 1);
  s.Write(std::string(80, 'z'));  // wrapping on row 24 stays on row 24
  EXPECT_EQ(s.CursorRow(), 24);
  s.GotoXY(2, 1);  // above the window: down one row, no scroll
  s.LineEnd();
  EXPECT_EQ(s.CursorRow(), 3);
  for (const std::string& e : sink.events) EXPECT_NE(e.rfind("Scrolled", 0), 0u) << e;
}

TEST(Screen, ControlBytesAreStoredAsGlyphs) {
  Screen s;
  s.GotoXY(10, 5);
  // The length is given because the text holds a NUL, at which a string made from the bare literal
  // would stop.
  const std::string text("\r\n\a\x1b[2J\0\x7f\xff", 10);
  s.Write(text);
  EXPECT_EQ(s.RowText(10).substr(4, 10), text);
  EXPECT_EQ(s.CursorRow(), 10);
  EXPECT_EQ(s.CursorCol(), 15);
}

// Another program's output: CR, BS and TAB move the cursor along the row
// as a terminal does; every other control byte stays a glyph.
TEST(Screen, ProgramOutputMovesTheCursorOnCrBackspaceAndTab) {
  // A carriage return erases nothing: "new" over "long old line" leaves "newg old line". Tab stops
  // are at columns 9, 17, 25 and so on: in "a\tb\t\tc" the b goes to 9 and the c to 25, leaving
  // the cursor at 26. After 75 dashes the first tab stops at column 80, the second stays there,
  // and Z fills that column. The 81 in that row stands for a cursor that has wrapped to the next
  // row.
  struct Case {
    std::string bytes;
    std::string row;  // the row's text from column 1
    int col;          // the cursor afterwards
  } cases[] = {
      {"inflating: A  10%\r inflating: A 100%", " inflating: A 100%", 19},
      {"long old line\rnew", "newg old line", 4},
      {"ab\b\bXY\b", "XY", 2},
      {"\b\bA", "A", 2},  // never past column 1
      {"a\tb\t\tc", "a       b               c", 26},
      {std::string("\x1b[2J\a\x7f\n", 7) + "\t|", std::string("\x1b[2J\a\x7f\n", 7) + " |", 10},
      {std::string(75, '-') + "\t\tZ", std::string(79, '-').substr(0, 75) + "    Z", 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Screen s;
    s.GotoXY(13, 1);
    s.WriteAsTerminal(c.bytes);
    EXPECT_EQ(s.RowText(13), Padded(c.row));
    if (c.col <= kScreenCols) {
      EXPECT_EQ(s.CursorRow(), 13);
      EXPECT_EQ(s.CursorCol(), c.col);
    } else {
      EXPECT_EQ(s.CursorRow(), 14);  // the tab stopped at column 80, Z filled it
      EXPECT_EQ(s.CursorCol(), 1);
    }
  }
}

TEST(Screen, PositionsAreClampedAndForegroundAloneKeepsBackground) {
  Screen s;
  s.GotoXY(0, 0);
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorCol(), 1);
  s.GotoXY(30, 100);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorCol(), 80);
  s.SetColour(4, 2);
  // With one argument only the foreground changes. 30 is kept whole, not cut to the 16 plain
  // colours.
  s.SetColour(30);
  EXPECT_EQ(s.Foreground(), 30);
  EXPECT_EQ(s.Background(), 2);
}

// A run is stored in pieces of a few widths that overlap: written at once
// from any column, of any length (wrapping at column 80, scrolling the
// window at its foot mid-run), it leaves every cell and the cursor as its
// bytes written one at a time do.
TEST(Screen, ARunLeavesTheCellsItsBytesOneByOneLeave) {
  // Gives both screens of a comparison the same start, so only the tested writes can make them
  // differ. The letters change with each row and column and the last colours differ from the
  // pattern's, so a cell wrongly touched, missed or shifted shows.
  auto prepared = [] {
    Screen s;
    s.SetWindow(5, 20);
    s.SetColour(kYellow, kBlue);
    for (int row = 1; row <= kScreenRows; ++row) {
      s.GotoXY(row, 1);
      std::string pattern;
      for (int col = 1; col <= kScreenCols; ++col) pattern += static_cast<char>('a' + (row + col) % 26);
      s.Write(pattern);
    }
    s.SetColour(kLightRed | 16, kCyan);
    return s;
  };
  std::string bytes;
  // The bytes repeat after 90, not after 80, so cells one above the other in a run differ and text
  // put one row off is noticed.
  for (int i = 0; i < 2 * kScreenCols + 5; ++i) bytes += static_cast<char>(0x21 + i % 90);
  // Row 19 is just above the window's foot, so longer runs wrap and scroll; row 22 lies below the
  // window, where they wrap without scrolling.
  for (int row : {19, 22}) {
    for (int col = 1; col <= kScreenCols; ++col) {
      // Each length up to 40 is tried, then every seventh: 47, 54 and so on up to 159.
      for (size_t length = 1; length <= bytes.size(); length += length < 40 ? 1 : 7) {
        Screen whole = prepared(), oneByOne = prepared();
        whole.GotoXY(row, col);
        oneByOne.GotoXY(row, col);
        whole.Write(std::string_view(bytes).substr(0, length));
        for (size_t i = 0; i < length; ++i) oneByOne.Write(std::string_view(bytes).substr(i, 1));
        SCOPED_TRACE(::testing::Message() << "row " << row << " col " << col << " length " << length);
        ASSERT_EQ(whole.CursorRow(), oneByOne.CursorRow());
        ASSERT_EQ(whole.CursorCol(), oneByOne.CursorCol());
        for (int r = 1; r <= kScreenRows; ++r) {
          for (int c = 1; c <= kScreenCols; ++c) ASSERT_EQ(whole.At(r, c), oneByOne.At(r, c)) << r << "," << c;
        }
      }
    }
  }
}

// A cell's two colours share one byte: every foreground (blinking ones
// too) with every background stays what was written, through a scroll
// and beside a row cleared in another colour.
TEST(Screen, EveryColourPairSurvivesWritesAndScrolling) {
  Screen s;
  s.SetWindow(5, 20);
  // Gives each of the 256 pairs its own cell, 80 to a row from row 6 on: 9 on 3 is number 75, at
  // row 6, column 76; 31 on 7 is number 255, at row 9, column 16. Starting at row 6 keeps them all
  // in the window after the scroll by one row.
  auto cellOf = [](int fg, int bg) { return std::pair{6 + (fg * 8 + bg) / kScreenCols, 1 + (fg * 8 + bg) % kScreenCols}; };
  for (int fg = 0; fg < 32; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      s.SetColour(fg, bg);
      const auto [row, col] = cellOf(fg, bg);
      s.GotoXY(row, col);
      // The letter depends on the background, so a mix-up of cells shows in the character as well.
      s.Write(std::string(1, static_cast<char>('A' + bg)));
    }
  }
  // A pair for the row that the scroll brings in; it must not spread to the cells that moved up.
  s.SetColour(9, 3);
  s.GotoXY(20, 1);
  s.LineEnd();  // the window scrolls up by one row
  for (int fg = 0; fg < 32; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const auto [row, col] = cellOf(fg, bg);
      const Cell expected{static_cast<uint8_t>('A' + bg), static_cast<uint8_t>(fg), static_cast<uint8_t>(bg)};
      EXPECT_EQ(s.At(row - 1, col), expected) << "fg " << fg << " bg " << bg;
    }
  }
  EXPECT_EQ(s.At(20, 80), (Cell{' ', 9, 3}));
}

// Row 0 stands for a screen with nothing written on it. Otherwise the row of the single "x" is
// reported, even row 25.
TEST(Screen, FinishReportsLowestUsedRow) {
  struct Case { int row; int expected; };
  for (const Case& c : {Case{0, 0}, Case{22, 22}, Case{25, 25}}) {
    RecordingSink sink;
    Screen s(&sink);
    s.SetColour(7, 1);
    s.Clear();  // coloured blanks are still blanks
    if (c.row > 0) {
      s.GotoXY(c.row, 1);
      s.Write("x");
    }
    s.Finish();
    EXPECT_EQ(sink.events.back(), "Finished " + std::to_string(c.expected));
  }
}

}  // namespace
}  // namespace gate

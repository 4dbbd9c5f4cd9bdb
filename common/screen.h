// The 80x25 PC text screen both programs draw on: cells of a CP437 byte and
// colours, a cursor, the scrolling window and the status rows below it.
// The model is the single place that knows the screen rules; renderers
// (terminal or plain transcript) only follow the changes it reports.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace gate {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;
// The scrolling window both programs set under the frame's rows 1 to 4;
// the status rows below it never move.
constexpr int kWindowTop = 5;
constexpr int kWindowBottom = 20;

// PC palette numbers. Foreground 16..31 is the colour 16 lower, blinking.
enum Colour : uint8_t {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5,
  kBrown = 6, kLightGrey = 7, kDarkGrey = 8, kLightBlue = 9,
  kLightGreen = 10, kLightCyan = 11, kLightRed = 12, kLightMagenta = 13,
  kYellow = 14, kWhite = 15,
};

struct Cell {
  uint8_t ch = ' ';   // a CP437 byte, always shown as its glyph
  uint8_t fg = kLightGrey;
  uint8_t bg = kBlack;
  bool operator==(const Cell&) const = default;
};

// What a renderer is told. Rows and columns are 1-based screen positions.
class ScreenSink {
 public:
  virtual ~ScreenSink() = default;
  // Bytes written on one row starting at (row, col), all in one colour.
  virtual void Wrote(int row, int col, std::string_view bytes, uint8_t fg, uint8_t bg) = 0;
  // A line end was written; the cursor is now at (row, col).
  virtual void LineEnded(int row, int col) = 0;
  // The cursor was placed somewhere else than where writing left it.
  virtual void Moved(int row, int col) = 0;
  // Another program's carriage return, backspace or tab moved the cursor
  // along its row: what follows rewrites the same line.
  virtual void MovedInLine(int row, int col) { Moved(row, col); }
  // Rows top..bottom moved up by one; row bottom is now blank in colour bg.
  virtual void Scrolled(int top, int bottom, uint8_t bg) = 0;
  // Rows top..bottom are now blank in colour bg.
  virtual void Cleared(int top, int bottom, uint8_t bg) = 0;
  // The window rows were set (top..bottom).
  virtual void WindowSet(int top, int bottom) = 0;
  virtual void Bell() = 0;
  // Everything so far must reach the output (before a child program runs,
  // before a pause, on a terminal at least at every line end).
  virtual void Flush() = 0;
  // End of the program's output; lastUsedRow is the lowest row holding
  // anything but blanks (0 when the screen is empty).
  virtual void Finished(int lastUsedRow) = 0;
};

class Screen {
 public:
  explicit Screen(ScreenSink* sink = nullptr) : sink_(sink) {}

  // Empties the window (the whole screen before a window is set) in the
  // current background and puts the cursor at the window's first row.
  void Clear();
  void GotoXY(int row, int col);
  void SetColour(int fg);            // background stays as it was
  void SetColour(int fg, int bg);
  // Writes the bytes at the cursor as glyphs; no byte is a control code.
  // Past column 80 writing goes on at the start of the next row, scrolling
  // the window when the cursor was on its last row.
  void Write(std::string_view bytes);
  // A line end: cursor to column 1 of the next row (scrolling at the
  // window's last row). Right after text that filled column 80 it adds no
  // empty row. Below the window the cursor moves down, never onto row 25.
  void LineEnd();
  void WriteLine(std::string_view bytes) { Write(bytes); LineEnd(); }
  // Writes another program's output as a terminal shows it: a carriage
  // return goes back to column 1, a backspace one column left (not past
  // column 1), a tab to the next tab stop (every 8 columns, at most column
  // 80). Every other byte is written as its glyph, as by Write.
  void WriteAsTerminal(std::string_view bytes);
  // Sets the scrolling window; the cursor goes to (top, 1).
  void SetWindow(int top, int bottom);
  // Clears, draws the three block rows and the banner at row 2, column 15
  // (1 on 7), then sets the colour to 3 on 0.
  void DrawFrame(std::string_view banner);
  void Bell();
  void Flush();
  // Tells the renderer the program's output is complete.
  void Finish();

  // Inspection, for tests and renderers.
  Cell At(int row, int col) const {
    const uint8_t attribute = attributes_[row - 1][col - 1];
    return {chars_[row - 1][col - 1], static_cast<uint8_t>(attribute & 31), static_cast<uint8_t>(attribute >> 5)};
  }
  std::string RowText(int row) const;  // the 80 bytes of a row
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  uint8_t Foreground() const { return fg_; }
  uint8_t Background() const { return bg_; }
  int WindowTop() const { return top_; }
  int WindowBottom() const { return bottom_; }

 private:
  void NewLine();
  void ScrollWindow();

  ScreenSink* sink_;
  // The cells, one array for their bytes and one for their colours, so a
  // run of text is stored with one copy and one fill: a packet of 90,000
  // messages writes 20 million. A cell's colours are one byte, the
  // foreground (0..31) in the low five bits and the background (0..7) in
  // the top three.
  using Plane = std::array<std::array<uint8_t, kScreenCols>, kScreenRows>;
  static uint8_t Attribute(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(fg | bg << 5); }
  void FillRows(int top, int bottom);
  Plane chars_ = Blank(' ');
  Plane attributes_ = Blank(Attribute(kLightGrey, kBlack));
  static Plane Blank(uint8_t value) {
    Plane plane;
    for (auto& row : plane) row.fill(value);
    return plane;
  }
  int row_ = 1, col_ = 1;
  uint8_t fg_ = kLightGrey, bg_ = kBlack;
  int top_ = 1, bottom_ = kScreenRows;
  bool justWrapped_ = false;
};

}  // namespace gate

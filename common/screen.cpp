// The screen rules of the PC text mode as both programs rely on them:
// wrapping at column 80, scrolling only inside the window, status rows
// below the window that never move, and no row 25 for the cursor.

#include "common/screen.h"

#include <algorithm>
#include <cstring>

namespace gate {
namespace {

constexpr uint8_t kLowerHalf = 0xDC;
constexpr uint8_t kFullBlock = 0xDB;
constexpr uint8_t kUpperHalf = 0xDF;

// A zero byte shows as a blank in CP437, so it counts as one.
bool IsBlank(uint8_t ch) { return ch == ' ' || ch == 0x00; }

// Stores a run's bytes and its colours. Most runs (a label, a name, a
// number) are under 17 bytes: for them a pair of stores of one width, the
// second ending where the run ends, in place of two calls.
template <typename Word>
void StorePair(uint8_t* chars, uint8_t* attributes, const char* bytes, size_t n, uint8_t attribute) {
  Word head, tail;
  std::memcpy(&head, bytes, sizeof(Word));
  std::memcpy(&tail, bytes + n - sizeof(Word), sizeof(Word));
  std::memcpy(chars, &head, sizeof(Word));
  std::memcpy(chars + n - sizeof(Word), &tail, sizeof(Word));
  const Word fill = static_cast<Word>(attribute * static_cast<Word>(0x0101010101010101ULL));
  std::memcpy(attributes, &fill, sizeof(Word));
  std::memcpy(attributes + n - sizeof(Word), &fill, sizeof(Word));
}

void StoreRun(uint8_t* chars, uint8_t* attributes, std::string_view run, uint8_t attribute) {
  const size_t n = run.size();
  if (n >= 8 && n <= 16) return StorePair<uint64_t>(chars, attributes, run.data(), n, attribute);
  if (n >= 4 && n < 8) return StorePair<uint32_t>(chars, attributes, run.data(), n, attribute);
  if (n >= 2 && n < 4) return StorePair<uint16_t>(chars, attributes, run.data(), n, attribute);
  std::memcpy(chars, run.data(), n);
  std::memset(attributes, attribute, n);
}

}  // namespace

void Screen::FillRows(int top, int bottom) {
  for (int r = top; r <= bottom; ++r) {
    chars_[r - 1].fill(' ');
    attributes_[r - 1].fill(Attribute(fg_, bg_));
  }
}

void Screen::Clear() {
  FillRows(top_, bottom_);
  row_ = top_;
  col_ = 1;
  justWrapped_ = false;
  if (sink_) {
    sink_->Cleared(top_, bottom_, bg_);
    sink_->Moved(row_, col_);
  }
}

void Screen::GotoXY(int row, int col) {
  // Clamped to the whole screen, not the window, which lets callers reach the status rows.
  row_ = std::clamp(row, 1, kScreenRows);
  col_ = std::clamp(col, 1, kScreenCols);
  justWrapped_ = false;
  if (sink_) sink_->Moved(row_, col_);
}

void Screen::SetColour(int fg) { fg_ = static_cast<uint8_t>(fg & 31); }

void Screen::SetColour(int fg, int bg) {
  fg_ = static_cast<uint8_t>(fg & 31);
  bg_ = static_cast<uint8_t>(bg & 7);
}

void Screen::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // One run per row: the part of the text that fits up to column 80.
    // The row, column and colours in locals: the copies into the planes
    // would otherwise make the compiler load them again after each.
    const int row = row_, col = col_;
    const uint8_t fg = fg_, bg = bg_;
    const size_t take = std::min<size_t>(bytes.size(), static_cast<size_t>(kScreenCols + 1 - col));
    const std::string_view run = bytes.substr(0, take);
    StoreRun(&chars_[row - 1][col - 1], &attributes_[row - 1][col - 1], run, Attribute(fg, bg));
    if (sink_) sink_->Wrote(row, col, run, fg, bg);
    bytes.remove_prefix(take);
    col_ += static_cast<int>(take);
    justWrapped_ = false;
    if (col_ > kScreenCols) {
      NewLine();
      justWrapped_ = true;
    }
  }
}

// Carriage return, backspace and tab only move the cursor within the row and erase nothing.
void Screen::WriteAsTerminal(std::string_view bytes) {
  constexpr int kTabWidth = 8;
  while (!bytes.empty()) {
    const size_t stop = bytes.find_first_of("\r\b\t");
    Write(bytes.substr(0, stop));
    if (stop == std::string_view::npos) return;
    const int col = col_;
    int to = col;
    switch (bytes[stop]) {
      case '\r': to = 1; break;
      case '\b': to = std::max(1, col - 1); break;
      // Tab stops are columns 9, 17 and so on: columns 1 to 8 go to 9. From column 73 on the sum
      // is 81, which is held at 80 so that a tab does not wrap.
      default: to = std::min(kScreenCols, (col - 1) / kTabWidth * kTabWidth + kTabWidth + 1); break;
    }
    // A return at column 1 changes nothing, so after a wrap justWrapped_ survives it and the
    // following LineEnd adds no empty row.
    if (to != col) {
      col_ = to;
      justWrapped_ = false;
      if (sink_) sink_->MovedInLine(row_, col_);
    }
    bytes.remove_prefix(stop + 1);
  }
}

// Exactly 80 characters and a line end therefore move down one row, not two.
void Screen::LineEnd() {
  // The wrap after column 80 already was this line's end.
  if (!justWrapped_) NewLine();
  justWrapped_ = false;
  if (sink_) sink_->LineEnded(row_, col_);
}

// Scrolls only from the window's last row. Below the window the cursor stops at the row before the
// last, where further lines overwrite each other.
void Screen::NewLine() {
  col_ = 1;
  if (row_ == bottom_) {
    ScrollWindow();
  } else if (row_ < bottom_) {
    ++row_;
  } else if (row_ < kScreenRows - 1) {
    // Below the window: down one status row, but never onto row 25.
    ++row_;
  }
}

void Screen::ScrollWindow() {
  for (int r = top_; r < bottom_; ++r) {
    chars_[r - 1] = chars_[r];
    attributes_[r - 1] = attributes_[r];
  }
  FillRows(bottom_, bottom_);
  if (sink_) sink_->Scrolled(top_, bottom_, bg_);
}

void Screen::SetWindow(int top, int bottom) {
  top = std::clamp(top, 1, kScreenRows);
  bottom = std::clamp(bottom, 1, kScreenRows);
  // Bounds in the wrong order are accepted: 20 and 5 give the window 5 to 20.
  if (top > bottom) std::swap(top, bottom);
  top_ = top;
  bottom_ = bottom;
  row_ = top_;
  col_ = 1;
  justWrapped_ = false;
  if (sink_) {
    sink_->WindowSet(top_, bottom_);
    sink_->Moved(row_, col_);
  }
}

// Clears only the current window, in the colours in force on entry. The banner's background is the
// middle bar's light grey, so its text appears to lie on the bar, and cyan on black is left set
// for what follows.
void Screen::DrawFrame(std::string_view banner) {
  Clear();
  GotoXY(1, 1);
  SetColour(kDarkGrey);
  WriteLine(std::string(kScreenCols, static_cast<char>(kLowerHalf)));
  SetColour(kLightGrey);
  WriteLine(std::string(kScreenCols, static_cast<char>(kFullBlock)));
  SetColour(kDarkGrey);
  WriteLine(std::string(kScreenCols, static_cast<char>(kUpperHalf)));
  GotoXY(2, 15);
  SetColour(kBlue, kLightGrey);
  WriteLine(banner);
  SetColour(kCyan, kBlack);
}

void Screen::Bell() {
  if (sink_) sink_->Bell();
}

void Screen::Flush() {
  if (sink_) sink_->Flush();
}

// Searches from the bottom up for a row with a visible character and passes its number to the
// sink, or 0 for an empty screen. Colours do not count: a row of spaces on a coloured background
// is blank.
void Screen::Finish() {
  int last = 0;
  for (int r = kScreenRows; r >= 1 && last == 0; --r) {
    for (uint8_t ch : chars_[r - 1]) {
      if (!IsBlank(ch)) {
        last = r;
        break;
      }
    }
  }
  if (sink_) sink_->Finished(last);
}

// row counts from 1 and is not clamped here. The length is passed explicitly, so zero bytes and
// trailing blanks stay in the 80 characters.
std::string Screen::RowText(int row) const {
  return {reinterpret_cast<const char*>(chars_[row - 1].data()), kScreenCols};
}

}  // namespace gate

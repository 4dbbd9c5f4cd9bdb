// Where txgate writes on its screen outside the flow of its window's
// lines: every row it places a line at, in one table. Rows 1 to 3 hold
// the frame and the window is rows 5 to 20 (screen.h); the hand-off
// blanks a status row inside the window, and writes why the base was
// kept, with the scanner's last lines, in the rows below it, which the
// window's scrolling never moves.
#pragma once

#include <string>

#include "common/screen.h"

namespace gate::tx {

// The width the hand-off blanks a row to: the last three columns of a
// row are left as they are.
constexpr int kBlankWidth = 77;
inline const std::string kBlankLine(kBlankWidth, ' ');

// Inside the window: the row each removal step blanks before it says
// what it removes.
constexpr int kStatusRow = 19;

// Below the window.
constexpr int kReasonRow = 21;     // why the base was kept; the scanner's wait
constexpr int kLastWordsRow = 22;  // and the scanner's last lines below it

}  // namespace gate::tx

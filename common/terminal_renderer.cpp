// ECMA-48 output for a real terminal. Every run is placed with CUP and every
// byte is sent as its glyph, so the terminal's own wrapping and scrolling
// are never relied on, except scrolling inside the region set to the window.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/renderers.h"

namespace gate {
namespace {

// PC palette order (black, blue, green, cyan, red, magenta, brown, grey)
// to the ANSI order (black, red, green, yellow, blue, magenta, cyan, white).
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class TerminalRenderer : public ScreenSink {
 public:
  explicit TerminalRenderer(std::ostream& out) : out_(out) {}

  void Wrote(int row, int col, std::string_view bytes, uint8_t fg, uint8_t bg) override {
    MoveTo(row, col);
    Colours(fg, bg);
    glyphs_.clear();
    AppendCp437AsUtf8(glyphs_, bytes);
    out_ << glyphs_;
  }

  void LineEnded(int row, int col) override {
    MoveTo(row, col);
    out_.flush();
  }

  void Moved(int row, int col) override { MoveTo(row, col); }

  void Scrolled(int top, int bottom, uint8_t bg) override {
    Region(top, bottom);
    Colours(KnownFg(), bg);
    MoveTo(bottom, 1);
    out_ << "\x1b" "D";  // IND: up by one within the region
    // A terminal without background-colour erase leaves the new row in
    // its default colour; erasing it again makes it the window's.
    out_ << "\x1b[K";
  }

  void Cleared(int top, int bottom, uint8_t bg) override {
    Colours(KnownFg(), bg);
    for (int r = top; r <= bottom; ++r) {
      MoveTo(r, 1);
      out_ << "\x1b[K";
    }
  }

  void WindowSet(int top, int bottom) override { Region(top, bottom); }

  void Bell() override { out_ << '\a'; }

  void Flush() override { out_.flush(); }

  void Finished(int lastUsedRow) override {
    // Leave the terminal as a shell expects it, the prompt below the last
    // used row so it overwrites nothing; the screen itself stays.
    out_ << "\x1b[r\x1b[0m";
    MoveTo(std::min(lastUsedRow + 1, kScreenRows), 1);
    out_.flush();
    top_ = bottom_ = 0;
    fg_ = bg_ = -1;
  }

 private:
  void MoveTo(int row, int col) { out_ << "\x1b[" << row << ';' << col << 'H'; }

  // Erasing and scrolling only need the background; keep the foreground.
  uint8_t KnownFg() const { return static_cast<uint8_t>(fg_ < 0 ? int{kLightGrey} : fg_); }

  void Colours(uint8_t fg, uint8_t bg) {
    if (fg == fg_ && bg == bg_) return;
    const int base = fg & 15;
    const int fgCode = (base >= 8 ? 90 : 30) + kAnsiOf[base & 7];
    out_ << "\x1b[0;" << fgCode << ';' << 40 + kAnsiOf[bg & 7];
    if (fg >= 16) out_ << ";5";
    out_ << 'm';
    fg_ = fg;
    bg_ = bg;
  }

  // DECSTBM; it also homes the cursor, but every write places it anyway.
  void Region(int top, int bottom) {
    if (top == top_ && bottom == bottom_) return;
    out_ << "\x1b[" << top << ';' << bottom << 'r';
    top_ = top;
    bottom_ = bottom;
  }

  std::ostream& out_;
  std::string glyphs_;  // the UTF-8 of one run, reused
  int fg_ = -1, bg_ = -1;     // colours last sent; -1 while unknown
  int top_ = 0, bottom_ = 0;  // scrolling region last sent; 0 while unknown
};

}  // namespace

std::unique_ptr<ScreenSink> MakeTerminalRenderer(std::ostream& out) {
  return std::make_unique<TerminalRenderer>(out);
}

bool IsCapableTerminal(int fd) {
  if (!isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::string_view(term) == "dumb") return false;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return false;
  return size.ws_col >= kScreenCols && size.ws_row >= kScreenRows;
}

std::unique_ptr<ScreenSink> MakeStdoutRenderer() {
  // Whole screens go out at the renderer's flushes rather than in pieces at
  // each newline; this has to happen before anything is written.
  static const bool buffered = std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16) == 0;
  (void)buffered;
  if (IsCapableTerminal(STDOUT_FILENO)) return MakeTerminalRenderer(std::cout);
  return MakeTranscriptRenderer(std::cout);
}

}  // namespace gate

// ECMA-48 output for a real terminal. Every run is placed with CUP and every
// byte is sent as its glyph, so the terminal's own wrapping and scrolling
// are never relied on, except scrolling inside the region set to the window.

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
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

// Puts a number in decimal at at, as a stream writes an int; the end.
// Rows, columns and colour codes are all under 100.
char* PutNumber(char* at, int value) {
  if (value < 0 || value >= 100) return std::to_chars(at, at + 11, value).ptr;
  if (value >= 10) *at++ = static_cast<char>('0' + value / 10);
  *at++ = static_cast<char>('0' + value % 10);
  return at;
}

// A control sequence of two numbers: ESC [ first ; second final.
void AppendSequence(std::string& out, int first, int second, char final) {
  char sequence[2 + 11 + 1 + 11 + 1];
  char* at = sequence;
  *at++ = '\x1b';
  *at++ = '[';
  at = PutNumber(at, first);
  *at++ = ';';
  at = PutNumber(at, second);
  *at++ = final;
  out.append(sequence, static_cast<size_t>(at - sequence));
}

// The bytes are gathered in one string, the numbers put in place, and
// handed to the stream at each line end and flush: a stream's own
// formatting of the numbers of every cursor move, and a stream write for
// each run, were most of a run's work on a terminal.
class TerminalRenderer : public ScreenSink {
 public:
  explicit TerminalRenderer(std::ostream& out) : out_(out) {}
  ~TerminalRenderer() override { Send(); }

  void Wrote(int row, int col, std::string_view bytes, uint8_t fg, uint8_t bg) override {
    MoveTo(row, col);
    Colours(fg, bg);
    AppendCp437AsUtf8(bytes_, bytes);
    SendIfLarge();
  }

  void LineEnded(int row, int col) override {
    MoveTo(row, col);
    Send();
    out_.flush();
  }

  void Moved(int row, int col) override {
    MoveTo(row, col);
    SendIfLarge();
  }

  void Scrolled(int top, int bottom, uint8_t bg) override {
    Region(top, bottom);
    Colours(KnownFg(), bg);
    MoveTo(bottom, 1);
    bytes_ += "\x1b" "D";  // IND: up by one within the region
    // A terminal without background-colour erase leaves the new row in
    // its default colour; erasing it again makes it the window's.
    bytes_ += "\x1b[K";
    SendIfLarge();
  }

  void Cleared(int top, int bottom, uint8_t bg) override {
    Colours(KnownFg(), bg);
    for (int r = top; r <= bottom; ++r) {
      MoveTo(r, 1);
      bytes_ += "\x1b[K";
    }
    SendIfLarge();
  }

  void WindowSet(int top, int bottom) override { Region(top, bottom); }

  void Bell() override { bytes_ += '\a'; }

  void Flush() override {
    Send();
    out_.flush();
  }

  void Finished(int lastUsedRow) override {
    // Leave the terminal as a shell expects it, the prompt below the last
    // used row so it overwrites nothing; the screen itself stays.
    bytes_ += "\x1b[r\x1b[0m";
    MoveTo(std::min(lastUsedRow + 1, kScreenRows), 1);
    Send();
    out_.flush();
    top_ = bottom_ = 0;
    fg_ = bg_ = -1;
  }

 private:
  void Send() {
    out_.write(bytes_.data(), static_cast<std::streamsize>(bytes_.size()));
    bytes_.clear();
  }

  // Another program's output can go on for many rows without a line end.
  void SendIfLarge() {
    if (bytes_.size() >= kSendAt) Send();
  }
  static constexpr size_t kSendAt = 64 * 1024;

  void MoveTo(int row, int col) { AppendSequence(bytes_, row, col, 'H'); }

  // Erasing and scrolling only need the background; keep the foreground.
  uint8_t KnownFg() const { return static_cast<uint8_t>(fg_ < 0 ? int{kLightGrey} : fg_); }

  void Colours(uint8_t fg, uint8_t bg) {
    if (fg == fg_ && bg == bg_) return;
    const int base = fg & 15;
    const int fgCode = (base >= 8 ? 90 : 30) + kAnsiOf[base & 7];
    char sequence[16] = "\x1b[0;";
    char* at = PutNumber(sequence + 4, fgCode);
    *at++ = ';';
    at = PutNumber(at, 40 + kAnsiOf[bg & 7]);
    if (fg >= 16) {
      *at++ = ';';
      *at++ = '5';
    }
    *at++ = 'm';
    bytes_.append(sequence, static_cast<size_t>(at - sequence));
    fg_ = fg;
    bg_ = bg;
  }

  // DECSTBM; it also homes the cursor, but every write places it anyway.
  void Region(int top, int bottom) {
    if (top == top_ && bottom == bottom_) return;
    AppendSequence(bytes_, top, bottom, 'r');
    top_ = top;
    bottom_ = bottom;
  }

  std::ostream& out_;
  std::string bytes_;  // not yet handed to the stream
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

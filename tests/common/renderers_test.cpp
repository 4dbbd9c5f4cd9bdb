#include "common/renderers.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/screen.h"

namespace gate {
namespace {

constexpr char kBanner[] = "Orrindale's DUETLINK EchoMail TO Data Version 1.0";

// Decodes UTF-8 into code points; fails the test on a malformed sequence.
std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> cps;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    // The lead byte gives the length; 0 marks one that cannot start a sequence of up to three
    // bytes. For E2 98 BA the length is 3, and cp goes from 0x02 to 0x98 to 0x263A, six bits a
    // step.
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 0;
    if (len == 0 || i + len > s.size()) {
      // ADD_FAILURE records the fault but does not stop, so the return is what keeps the loop from
      // reading past the end.
      ADD_FAILURE() << "bad UTF-8 at " << i;
      return cps;
    }
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : (b & 0x0F);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    cps.push_back(cp);
    i += len;
  }
  return cps;
}

TEST(Cp437, EveryGlyphIsOnePrintableCharacter) {
  // The counter is an int because a uint8_t would wrap to 0 after 255 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const std::vector<char32_t> cps = CodePoints(Cp437Glyph(static_cast<uint8_t>(b)));
    ASSERT_EQ(cps.size(), 1u) << "byte " << b;
    const char32_t cp = cps[0];
    // Besides the codes below 0x20 this rules out DEL and 0x80 to 0x9F, which terminals may also
    // obey. U+00A0, the glyph of byte 0xFF, is the first value allowed again.
    EXPECT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << "byte " << b << " is a control";
  }
  struct Case { uint8_t byte; const char* glyph; };
  for (const Case& c : {Case{0x00, " "}, Case{0x01, "\u263A"}, Case{0x07, "\u2022"},
                        Case{0x0D, "\u266A"}, Case{0x1B, "\u2190"}, Case{'A', "A"},
                        Case{0x7F, "\u2302"}, Case{0x80, "\u00C7"}, Case{0x9B, "\u00A2"},
                        Case{0xB0, "\u2591"}, Case{0xC9, "\u2554"}, Case{0xDB, "\u2588"},
                        Case{0xDC, "\u2584"}, Case{0xDF, "\u2580"}, Case{0xE1, "\u00DF"},
                        Case{0xFE, "\u25A0"}, Case{0xFF, "\u00A0"}}) {
    EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << "byte " << int{c.byte};
  }
  // The literal is split because a hex escape takes every hex digit that follows, and 'b' is one.
  EXPECT_EQ(Cp437ToUtf8("a\x1b" "b"), "a\u2190b");
}

// Long runs of plain text are taken eight bytes at a time, and the last
// eight as one even where they overlap bytes already seen: any other byte
// anywhere in such a run is still its glyph.
TEST(Cp437, EveryByteAnywhereInALongRunIsItsGlyph) {
  const std::string plain = "0123456789abcdefghij";
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < plain.size(); ++at) {
      std::string bytes = plain;
      bytes[at] = static_cast<char>(b);
      const std::string expected =
          plain.substr(0, at) + std::string(Cp437Glyph(static_cast<uint8_t>(b))) + plain.substr(at + 1);
      ASSERT_EQ(Cp437ToUtf8(bytes), expected) << "byte " << b << " at " << at;
    }
  }
}

TEST(TranscriptRenderer, ShowsOnePlainLinePerScreenLine) {
  std::ostringstream out;
  auto sink = MakeTranscriptRenderer(out);
  Screen s(sink.get());
  s.DrawFrame(kBanner);
  s.SetWindow(5, 20);
  s.Write("Packet ");
  s.SetColour(14, 1);
  s.Write("0000ABCD.PKT");
  s.SetColour(3, 0);
  s.Write("  ");
  s.LineEnd();
  // Neither the line of blanks nor the empty one appears in the expected transcript.
  s.WriteLine("      ");
  s.WriteLine("");
  s.Write(std::string("\x1b[2J\a from ") + "\x9b" "x");
  s.Bell();
  s.LineEnd();
  s.GotoXY(22, 20);
  s.Write("Profiles:");
  s.GotoXY(22, 29);  // right where the text stopped: the same line
  s.Write(" 3");
  s.GotoXY(6, 1);
  // NUL has a blank as its glyph, so all 27 bytes after "tail" count as trailing blanks and are
  // dropped.
  s.WriteLine("tail" + std::string(9, ' ') + std::string(1, '\0') + std::string(17, ' '));
  s.GotoXY(5, 1);
  s.Write(std::string(90, 'w'));  // wraps onto the next row: still one line
  s.LineEnd();
  s.GotoXY(20, 1);
  s.Write(std::string(85, 'v'));  // wraps at the window's foot, which scrolls
  // No LineEnd came before this, yet the 85 characters must still come out as a line of their own.
  s.Clear();
  s.Write("last, without line end");
  s.Finish();

  EXPECT_EQ(out.str(), std::string(kBanner) + "\n" +
                           "Packet 0000ABCD.PKT\n"
                           "\u2190[2J\u2022 from \u00A2x\n"
                           "Profiles: 3\n"
                           "tail\n" +
                           std::string(90, 'w') + "\n" + std::string(85, 'v') + "\n" +
                           "last, without line end\n");
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
  EXPECT_EQ(out.str().find('\a'), std::string::npos);
}

TEST(TranscriptRenderer, AProgramsSelfRewritingLineIsOneLine) {
  std::ostringstream out;
  auto sink = MakeTranscriptRenderer(out);
  Screen s(sink.get());
  s.GotoXY(13, 1);
  // The first part leaves the cursor at column 22; three backspaces take it to 19, " 50%" is
  // written there, and four more bring it back for "100%". The CR then lets the ten characters of
  // "  OK A.PKT" cover just "Extracting", so the rest of the old line stays.
  s.WriteAsTerminal("Extracting A.PKT   0%\b\b\b 50%\b\b\b\b100%\r  OK A.PKT");
  s.LineEnd();
  s.WriteAsTerminal("a\tb");
  s.LineEnd();
  s.WriteAsTerminal(std::string(85, 'w') + "\rx");  // a wrapped line's CR stays on its second row
  s.LineEnd();
  s.Write("Plain ");
  s.GotoXY(14, 1);  // not a program's own move: a new line, as before
  s.Write("text");
  s.Finish();
  EXPECT_EQ(out.str(), "  OK A.PKT A.PKT  100%\n"
                       "a       b\n" +
                           std::string(80, 'w') + "xwwww\n"
                           "Plain\n"
                           "text\n");
}

// A run of blanks written where no line is pending (the rows blanked
// before every message) is only counted until something else comes; any
// text, rewrite or wrap that goes on from the blanks keeps them as the
// line's first bytes, as a terminal shows them.
TEST(TranscriptRenderer, BlanksBeforeTextStayPartOfItsLine) {
  struct Case {
    const char* name;
    void (*draw)(Screen&);
    std::string shown;
  };
  const Case cases[] = {
      {"text right after", [](Screen& s) { s.Write(std::string(56, ' ')); s.WriteLine("x"); },
       std::string(56, ' ') + "x\n"},
      {"blanks alone, then a line", [](Screen& s) { s.WriteLine(std::string(56, ' ')); s.WriteLine("q"); }, "q\n"},
      {"a cursor move to where they stop", [](Screen& s) { s.Write("     "); s.GotoXY(17, 6); s.WriteLine("k"); },
       "     k\n"},
      {"a cursor move elsewhere", [](Screen& s) { s.Write("     "); s.GotoXY(18, 1); s.WriteLine("m"); }, "m\n"},
      {"a carriage return over them", [](Screen& s) { s.Write(std::string(10, ' ')); s.WriteAsTerminal("\rab"); s.LineEnd(); },
       "ab\n"},
      {"a tab past them", [](Screen& s) { s.Write("   "); s.WriteAsTerminal("\tz"); s.LineEnd(); }, "        z\n"},
      {"a wrap at column 80", [](Screen& s) { s.GotoXY(17, 75); s.Write("      "); s.WriteLine("y"); },
       "      y\n"},
      {"a whole row of them, wrapping", [](Screen& s) { s.GotoXY(17, 1); s.Write(std::string(85, ' ')); s.WriteLine("w"); },
       std::string(85, ' ') + "w\n"},
      {"a NUL is no blank to count", [](Screen& s) { s.Write(std::string(1, '\0') + "  "); s.WriteLine("n"); },
       "   n\n"},
      {"one blank run after another", [](Screen& s) { s.Write("  "); s.Write("   "); s.WriteLine("t"); },
       "     t\n"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    auto sink = MakeTranscriptRenderer(out);
    Screen s(sink.get());
    s.SetWindow(5, 20);
    s.GotoXY(17, 1);
    c.draw(s);
    s.Finish();
    EXPECT_EQ(out.str(), c.shown) << c.name;
  }
}

// Splits terminal output into the sequences the renderer makes and text.
// Any ESC that does not start a known, well-formed sequence, and any other
// control byte, is a fault: it could only have come from written text.
struct Parsed {
  std::string text;                 // everything outside sequences
  std::vector<std::string> finals;  // e.g. "H", "m", "K", "r", "D"
  std::vector<int> cupRows;
  std::string last;                 // the last sequence, whole
};

Parsed ParseTerminal(const std::string& out) {
  Parsed p;
  for (size_t i = 0; i < out.size();) {
    const char c = out[i];
    if (c == '\x1b') {
      if (i + 1 < out.size() && out[i + 1] == 'D') {
        p.finals.push_back("D");
        p.last = out.substr(i, 2);
        i += 2;
        continue;
      }
      // EXPECT only records a failure, so the parse goes on and must keep its own bounds, as the
      // break below does.
      EXPECT_TRUE(i + 1 < out.size() && out[i + 1] == '[') << "lone ESC at " << i;
      size_t j = i + 2;
      while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) || out[j] == ';')) ++j;
      EXPECT_LT(j, out.size());
      if (j >= out.size()) break;
      const std::string final(1, out[j]);
      EXPECT_NE(std::string("HmKr").find(final), std::string::npos)
          << "unexpected sequence " << out.substr(i, j + 1 - i);
      // atoi stops at the semicolon, so "22;1H" gives row 22.
      if (final == "H") p.cupRows.push_back(std::atoi(out.c_str() + i + 2));
      p.finals.push_back(final);
      p.last = out.substr(i, j + 1 - i);
      i = j + 1;
      continue;
    }
    // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed, and would
    // pass for control bytes.
    EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 && c != '\a') << "control byte " << int{c} << " at " << i;
    p.text += c;
    ++i;
  }
  return p;
}

TEST(TerminalRenderer, WrittenBytesNeverBecomeControlCodes) {
  std::ostringstream out;
  auto sink = MakeTerminalRenderer(out);
  Screen s(sink.get());
  s.DrawFrame(kBanner);
  s.SetWindow(5, 20);
  // The breaks after \x9b and the last \x1b keep the digits and the 'c' that follow out of the hex
  // escapes. The explicit length sets how many bytes are taken.
  const std::string hostile("\x1b[2J\x1b]0;owned\a\r\n\x9b" "31m\x1b" "c\x7f\x00", 22);
  for (int i = 0; i < 20; ++i) s.WriteLine(hostile);  // scrolls, too
  s.SetColour(14, 4);
  s.Clear();
  s.GotoXY(22, 1);
  s.Write(hostile);
  s.Bell();
  s.Finish();

  const Parsed p = ParseTerminal(out.str());
  // The written text holds the bell byte 21 times, each to be shown as a glyph, so the one left
  // comes from Bell().
  EXPECT_EQ(std::count(p.text.begin(), p.text.end(), '\a'), 1) << "only the bell rings";
  EXPECT_NE(p.text.find(Cp437ToUtf8(hostile)), std::string::npos);
  for (int row : p.cupRows) {
    EXPECT_GE(row, 1);
    EXPECT_LE(row, 25);
  }
  // The end resets region and attributes and leaves the cursor below row 22.
  const std::string tail = out.str().substr(out.str().rfind("\x1b[r"));
  EXPECT_EQ(tail, "\x1b[r\x1b[0m\x1b[23;1H");
}

// The numbers of every sequence are written as a stream writes them, with
// one digit or two, whatever the renderer formats them with.
TEST(TerminalRenderer, SequencesCarryTheirNumbersInDecimal) {
  struct Case { int row, col; const char* cup; };
  for (const Case& c : {Case{1, 1, "\x1b[1;1H"}, Case{9, 10, "\x1b[9;10H"}, Case{10, 9, "\x1b[10;9H"},
                        Case{19, 99, "\x1b[19;99H"}, Case{25, 80, "\x1b[25;80H"}, Case{100, 1234, "\x1b[100;1234H"}}) {
    std::ostringstream out;
    auto sink = MakeTerminalRenderer(out);
    sink->Moved(c.row, c.col);
    sink->Flush();
    EXPECT_EQ(out.str(), c.cup);
  }
  // A line end hands everything before it to the stream; the end of the
  // renderer hands what is left.
  std::ostringstream out;
  {
    auto sink = MakeTerminalRenderer(out);
    sink->WindowSet(5, 20);
    sink->Wrote(10, 70, "ab", 15, 4);
    sink->Wrote(10, 72, "c", 16 + 9, 4);
    sink->LineEnded(11, 1);
    EXPECT_EQ(out.str(), "\x1b[5;20r" "\x1b[10;70H\x1b[0;97;41mab" "\x1b[10;72H\x1b[0;94;41;5mc" "\x1b[11;1H");
    sink->Bell();
  }
  EXPECT_EQ(out.str().substr(out.str().size() - 1), "\a");
}

TEST(TerminalRenderer, ColoursFollowThePcPalette) {
  struct Case { int fg, bg; const char* sgr; };
  for (const Case& c : {Case{1, 7, "\x1b[0;34;47m"}, Case{4, 1, "\x1b[0;31;44m"},
                        Case{6, 3, "\x1b[0;33;46m"}, Case{8, 0, "\x1b[0;90;40m"},
                        Case{14, 6, "\x1b[0;93;43m"}, Case{15, 5, "\x1b[0;97;45m"},
                        Case{17, 2, "\x1b[0;34;42;5m"}, Case{28, 0, "\x1b[0;91;40;5m"}}) {
    std::ostringstream out;
    auto sink = MakeTerminalRenderer(out);
    Screen s(sink.get());
    s.SetColour(c.fg, c.bg);
    s.GotoXY(3, 7);
    s.Write("\xdb");
    s.Flush();
    EXPECT_EQ(out.str(), std::string("\x1b[3;7H\x1b[3;7H") + c.sgr + "\u2588") << c.fg << "/" << c.bg;
  }
}

// A pseudo-terminal of a given size, with TERM set for the test's duration.
class PtyTerminal {
 public:
  PtyTerminal(int cols, int rows) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // On an early return slave_ stays -1, which the test sees through fd(); the destructor still
    // closes a master that was opened.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    if (slave_ >= 0) ioctl(slave_, TIOCSWINSZ, &size);
  }
  ~PtyTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  int fd() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1;
};

class TermVariable {
 public:
  explicit TermVariable(std::optional<std::string> value) {
    // The old value is copied at once, because setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("TERM")) old_ = old;
    // No value removes TERM, while an empty string sets it to nothing; the test needs both cases.
    if (value) setenv("TERM", value->c_str(), 1); else unsetenv("TERM");
  }
  ~TermVariable() {
    if (old_) setenv("TERM", old_->c_str(), 1); else unsetenv("TERM");
  }

 private:
  std::optional<std::string> old_;
};

TEST(IsCapableTerminal, NeedsTtyTermAndSize) {
  struct Case { const char* name; int cols, rows; std::optional<std::string> term; bool capable; };
  const Case cases[] = {
      {"80x25 xterm", 80, 25, "xterm", true},
      {"132x50 xterm", 132, 50, "xterm", true},
      {"dumb", 80, 25, "dumb", false},
      {"no TERM", 80, 25, std::nullopt, false},
      {"empty TERM", 80, 25, "", false},
      {"79 columns", 79, 25, "xterm", false},
      {"24 rows", 80, 24, "xterm", false},
  };
  for (const Case& c : cases) {
    PtyTerminal pty(c.cols, c.rows);
    ASSERT_GE(pty.fd(), 0);
    // Declared inside the loop, so the former TERM is back before the next case starts.
    TermVariable term(c.term);
    EXPECT_EQ(IsCapableTerminal(pty.fd()), c.capable) << c.name;
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With a good TERM set, the refusal below must come from the descriptor and not from the
  // variable.
  TermVariable term(std::string("xterm"));
  EXPECT_FALSE(IsCapableTerminal(fds[1])) << "a pipe";
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace gate

// The echomail text the scanner makes of a stored message: line ends, the
// tear line only when the text has none as its last line, the origin
// line (cut to 79 characters), SEEN-BY and PATH for nodes and points; and
// the date of a header that does not read as one.
#include "scanner/echomail.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "generated/gate_version.h"

namespace scan {
namespace {

struct TextCase {
  const char* name;
  FidoAddress self, uplink;
  std::string stored;    // the Hudson text
  std::string expected;  // what follows the AREA, MSGID and PID lines
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of TextCase;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class EchomailTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(EchomailTextTest, EndsWithOneTearLineTheOriginAndTheRoute) {
  const TextCase& c = GetParam();
  const EchoContext echo{"DUETLINK", c.self, c.uplink, "Test board"};
  const std::string kludges = "AREA:DUETLINK\r\x01MSGID: " + ToText(c.self) +
                              " 000000ab\r\x01PID: gatescan " GATE_VERSION "\r";
  size_t nulBytes = 0;
  EXPECT_EQ(EchomailText(EchoLines(echo), c.stored, 0xab, nulBytes), kludges + c.expected);
  EXPECT_EQ(nulBytes, 0u);
}

const FidoAddress kNode{2, 250, 10, 0}, kUplink{2, 250, 20, 0};
const std::string kTear = "--- gatescan " GATE_VERSION "\r";
const std::string kTail = " * Origin: Test board (2:250/10)\rSEEN-BY: 250/10 20\r\x01PATH: 250/10\r";

INSTANTIATE_TEST_SUITE_P(
    Cases, EchomailTextTest,
    ::testing::Values(
        TextCase{"CrLfBecomesCrAndTheOwnTearLineStays", kNode, kUplink,
                 "Hello\r\nWorld\r\n--- Via test\r\n",
                 "Hello\rWorld\r--- Via test\r * Origin: Test board (2:250/10)\r"
                 "SEEN-BY: 250/10 20\r\x01PATH: 250/10\r"},
        TextCase{"ALastLineWithoutItsEndGetsOne", kNode, kUplink, "Hello",
                 "Hello\r" + kTear + " * Origin: Test board (2:250/10)\rSEEN-BY: 250/10 20\r"
                 "\x01PATH: 250/10\r"},
        TextCase{"BlankLinesAfterTheTearLine", kNode, kUplink, "Hi\r\n---\r\n\r\n",
                 "Hi\r---\r\r * Origin: Test board (2:250/10)\rSEEN-BY: 250/10 20\r"
                 "\x01PATH: 250/10\r"},
        TextCase{"FourDashesAreNoTearLine", kNode, kUplink, "Hi\r\n----\r\n",
                 "Hi\r----\r" + kTear + " * Origin: Test board (2:250/10)\rSEEN-BY: 250/10 20\r"
                 "\x01PATH: 250/10\r"},
        // Only the text's last line can be its own tear line.
        TextCase{"ATearLineThatIsNotTheLast", kNode, kUplink, "--- early\r\nHi\r\n",
                 "-+- early\rHi\r" + kTear + kTail},
        // Line ends CR, whatever the text was written with.
        TextCase{"LfBecomesCr", kNode, kUplink, "Hello\nWorld\n--- Via test\n",
                 "Hello\rWorld\r--- Via test\r" + kTail},
        TextCase{"CrLfCrAndLfMixed", kNode, kUplink, "A\rB\r\nC\nD\n\nE",
                 "A\rB\rC\rD\r\rE\r" + kTear + kTail},
        // A text's lines that tossers and readers would take for the
        // scanner's own are made harmless, every one of them kept.
        TextCase{"ControlLinesInTheTextStayText", kNode, kUplink,
                 "SEEN-BY: 250/20\r\n\x01PATH: 250/20\r\nAREA:OTHER\r\n---\r\n"
                 " * Origin: elsewhere (1:1/1)\r\n\x01MSGID: 2:250/99 12345678\r\nLast\r\n",
                 "SEEN+BY: 250/20\r@PATH: 250/20\rAREA+OTHER\r-+-\r + Origin: elsewhere (1:1/1)\r"
                 "@MSGID: 2:250/99 12345678\rLast\r" + kTear + kTail},
        // Only at the start of a line.
        TextCase{"ControlWordsWithinALine", kNode, kUplink, "x SEEN-BY: 1/2 AREA: --- \x01\r\n",
                 "x SEEN-BY: 1/2 AREA: --- \x01\r" + kTear + kTail},
        TextCase{"AnUplinkInAnotherNetSortsFirst", kNode, FidoAddress{1, 100, 5, 0}, "Hi\r\n",
                 "Hi\r" + kTear + " * Origin: Test board (2:250/10)\rSEEN-BY: 100/5 250/10\r"
                 "\x01PATH: 250/10\r"},
        // A point is in neither SEEN-BY nor PATH: its boss adds itself.
        TextCase{"APointSeenByItsBossAlone", FidoAddress{2, 250, 10, 5}, kNode, "Hi\r\n",
                 "Hi\r" + kTear + " * Origin: Test board (2:250/10.5)\rSEEN-BY: 250/10\r"},
        TextCase{"APointToAPoint", FidoAddress{2, 250, 10, 5}, FidoAddress{2, 250, 20, 1},
                 "Hi\r\n", "Hi\r" + kTear + " * Origin: Test board (2:250/10.5)\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// The kludges at the head of a text are its own: its MSGID and PID stand
// instead of the scanner's, a route line among them is made harmless.
TEST(EchomailText, KeepsTheKludgesAtTheHeadOfTheText) {
  const EchoLines lines(EchoContext{"DUETLINK", kNode, kUplink, "Test board"});
  const std::string pid = "\x01PID: gatescan " GATE_VERSION "\r";
  struct Case {
    std::string stored;
    std::optional<uint32_t> serial;
    std::string ownMsgid, expected;  // expected: after the AREA line
  };
  for (const Case& c : std::vector<Case>{
           {"\x01MSGID: 2:250/10 abcdef01\r\n\x01REPLY: 2:250/20 11111111\r\nHi\r\n", std::nullopt,
            "2:250/10 abcdef01",
            "\x01MSGID: 2:250/10 abcdef01\r\x01REPLY: 2:250/20 11111111\r" + pid + "Hi\r" + kTear + kTail},
           {"\x01PID: BBS 1\n\x01PATH: 250/5\nHi", 0xab, "",
            "\x01MSGID: 2:250/10 000000ab\r\x01PID: BBS 1\r@PATH: 250/5\rHi\r" + kTear + kTail},
           // Below the head, a MSGID is the text's, not the message's.
           {"Hi\r\n\x01MSGID: 2:250/10 abcdef01\r\n", 0xab, "",
            "\x01MSGID: 2:250/10 000000ab\r" + pid + "Hi\r@MSGID: 2:250/10 abcdef01\r" + kTear + kTail},
           {"", 0xab, "", "\x01MSGID: 2:250/10 000000ab\r" + pid + kTear + kTail},
           // A MSGID line that holds no MSGID is not the message's.
           {"\x01MSGID: \r\nHi", 0xab, "", "\x01MSGID: 2:250/10 000000ab\r@MSGID: \r" + pid + "Hi\r" + kTear + kTail},
           {"\x01MSGID: 2:250/10 abcdef02", std::nullopt, "2:250/10 abcdef02",
            "\x01MSGID: 2:250/10 abcdef02\r" + pid + kTear + kTail}}) {
    EXPECT_EQ(OwnMsgid(c.stored), c.ownMsgid) << c.stored;
    size_t nulBytes = 0;
    EXPECT_EQ(EchomailText(lines, c.stored, c.serial, nulBytes), "AREA:DUETLINK\r" + c.expected) << c.stored;
  }
}

TEST(EchomailText, LeavesOutNulBytesAndCountsThem) {
  const EchoLines lines(EchoContext{"DUETLINK", kNode, kUplink, "Test board"});
  size_t nulBytes = 0;
  const std::string text = EchomailText(lines, std::string("Hel\0lo\0\r\n\0", 10), 0xab, nulBytes);
  EXPECT_EQ(nulBytes, 3u);
  EXPECT_EQ(text, "AREA:DUETLINK\r\x01MSGID: 2:250/10 000000ab\r\x01PID: gatescan " GATE_VERSION
                  "\rHello\r" + kTear + kTail);
}

// The label takes 11 characters and the address part of 2:250/10 another 11, which leaves 79 - 22
// = 57 for the origin. The longest address part takes 26 and leaves 42: the 38 x and four blanks.
// Those blanks are dropped, so that line ends up 75 long.
TEST(OriginLine, KeepsTo79CharactersWithTheAddressWhole) {
  for (const auto& [origin, self, line] : std::vector<std::tuple<std::string, FidoAddress, std::string>>{
           {"Test board", kNode, " * Origin: Test board (2:250/10)"},
           // 79 exactly: left as it is.
           {std::string(57, 'x'), kNode, " * Origin: " + std::string(57, 'x') + " (2:250/10)"},
           {std::string(58, 'x'), kNode, " * Origin: " + std::string(57, 'x') + " (2:250/10)"},
           // The longest address leaves less room; blanks at the cut go.
           {std::string(38, 'x') + "    " + std::string(30, 'y'), FidoAddress{65535, 65535, 65535, 65535},
            " * Origin: " + std::string(38, 'x') + " (65535:65535/65535.65535)"},
           {"", kNode, " * Origin:  (2:250/10)"}}) {
    const std::string made = OriginLine(origin, self);
    EXPECT_EQ(made, line) << origin;
    EXPECT_LE(made.size(), kOriginLineLimit);
  }
}

struct DateCase {
  const char* date;
  const char* time;
  int year, month, day, hour, minute;
};

TEST(WrittenAt, ReadsTheHeadersDateOrFallsBack) {
  // The 38 seconds mark the fallback: a date read from the header has 0 there.
  const DateTime fallback{2026, 12, 21, 1, 58, 38};
  auto fields = [](const DateTime& t) {
    return std::make_tuple(t.year, t.month, t.day, t.hour, t.minute, t.second);
  };
  // The century changes between 79 and 80: 79 is read as 2079, 80 as 1980.
  for (const DateCase& c : {DateCase{"03-14-94", "07:05", 1994, 3, 14, 7, 5},
                            DateCase{"12-31-79", "23:59", 2079, 12, 31, 23, 59},
                            DateCase{"01-01-80", "00:00", 1980, 1, 1, 0, 0}}) {
    HudsonHeader header;
    header.date = c.date;
    header.time = c.time;
    EXPECT_EQ(fields(WrittenAt(header, fallback)),
              std::make_tuple(c.year, c.month, c.day, c.hour, c.minute, 0))
        << c.date << " " << c.time;
  }
  // One bad half discards both: 03-14-94 with 24:00 gives the fallback's day too, not 14 March.
  // "3-14-94 " has the full eight characters, so a check of the length alone would let it pass.
  for (const auto& [date, time] : std::vector<std::pair<std::string, std::string>>{
           {"13-01-94", "07:05"}, {"00-10-94", "07:05"}, {"03-32-94", "07:05"},
           {"03-14-94", "24:00"}, {"03-14-94", "07:60"}, {"03/14/94", "07:05"},
           {"3-14-94 ", "07:05"}, {"03-14-94", "7:05"},  {"0x-14-94", "07:05"},
           {"", ""}}) {
    HudsonHeader header;
    header.date = date;
    header.time = time;
    EXPECT_EQ(fields(WrittenAt(header, fallback)), fields(fallback)) << date << " " << time;
  }
}

}  // namespace
}  // namespace scan

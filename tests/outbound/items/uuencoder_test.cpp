/*
 * Checks the uuencoder by its results: a test writes an input file, runs UuencodeFile on its bare
 * name and compares the output bytes, the returned name, the screen or the GateFailure. The
 * fixture makes a temporary directory the working directory, so names without a path are the files
 * that dir_ reads and writes. Expected data lines are spelled out by hand, and GNU uudecode then
 * serves as an independent judge of the format.
 */
#include "outbound/items/uuencoder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/screen.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gateway_encoder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/text_lines.h"

namespace gate::tx {
namespace {

using gate::testing::CrLfLines;
using gate::testing::Repeat;
using gate::testing::TempDir;

class UuencoderTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Must stay below dir_: its initialiser reads dir_.path(), and members are destroyed in reverse
  // order, so it goes before the directory does.
  gate::testing::ScopedWorkingDirectory cwd_{dir_.path()};
  Screen screen_;
};

TEST_F(UuencoderTest, WritesTheGatewayForm) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> data;  // the lines between the header and "`"
  };
  const std::string cat = "Cat";
  // A character is 32 plus six bits: Cat is 43 61 74 hex, which splits into 16, 54, 5 and 52 and
  // gives 0V%T. The first character of a line is 32 plus the byte count, padding included, so #
  // stands for 3 and M for 45.
  const std::vector<Case> cases = {
      {"empty input: one line of a single space", "", {" "}},
      {"Cat", cat, {"#0V%T"}},
      {"one byte: the group completed with two NULs, counted", "A", {"#00  "}},
      {"value 0 is a space, 63 an underscore", std::string("\xFF\xFF\xFF", 3), {"#____"}},
      {"45 bytes: a full line, then the single-space line", Repeat(cat, 15), {"M" + Repeat("0V%T", 15), " "}},
      {"45 NUL bytes: spaces, never grave accents", std::string(45, '\0'), {"M" + std::string(60, ' '), " "}},
      {"46 bytes: the 46th byte and two NULs", Repeat(cat, 15) + "C", {"M" + Repeat("0V%T", 15), "#0P  "}},
      {"47 bytes", Repeat(cat, 15) + "Ca", {"M" + Repeat("0V%T", 15), "#0V$ "}},
      {"90 bytes", Repeat(cat, 30), {"M" + Repeat("0V%T", 15), "M" + Repeat("0V%T", 15), " "}},
  };
  for (const auto& c : cases) {
    dir_.Write("1234.$$$", c.input);
    EXPECT_EQ(UuencodeFile(screen_, "1234.$$$"), "1234.UUE") << c.what;
    std::vector<std::string> lines = {"begin 644 1234.$$$"};
    lines.insert(lines.end(), c.data.begin(), c.data.end());
    lines.push_back("`");
    lines.push_back("end");
    EXPECT_EQ(dir_.Read("1234.UUE"), CrLfLines(lines)) << c.what;
    EXPECT_EQ(dir_.Read("1234.$$$"), c.input) << "input left unchanged: " << c.what;
  }
}

TEST_F(UuencoderTest, NamesTheOutputAfterTheInputUpToItsFirstDot) {
  struct Case {
    const char* input;
    const char* output;
  };
  for (const Case& c : {Case{"14032707.$$$", "14032707.UUE"}, Case{"NOTE.3SG", "NOTE.UUE"},
                        Case{"NOTE", "NOTE.UUE"}, Case{"A.B.C", "A.UUE"}}) {
    EXPECT_EQ(EncodedName(c.input), c.output);
    dir_.Write(c.input, "x");
    EXPECT_EQ(UuencodeFile(screen_, c.input), c.output);
    EXPECT_EQ(dir_.Read(c.output).substr(0, 10 + std::strlen(c.input) + 2),
              std::string("begin 644 ") + c.input + "\r\n");
  }
}

TEST_F(UuencoderTest, ReplacesAnExistingOutputOfAnyLetterCase) {
  dir_.Write("note.uue", "an old, much longer encoded file that must go away entirely");
  dir_.Write("NOTE.3SG", "Cat");
  // The file found under another spelling is written and its name returned. The new text is 35
  // bytes against 59 before, so the exact comparison would show any old tail.
  EXPECT_EQ(UuencodeFile(screen_, "NOTE.3SG"), "note.uue");
  EXPECT_EQ(dir_.Read("note.uue"), CrLfLines({"begin 644 NOTE.3SG", "#0V%T", "`", "end"}));
  EXPECT_FALSE(dir_.Exists("NOTE.UUE"));
}

TEST_F(UuencoderTest, ClearsTheWindowWhenItStarts) {
  screen_.SetWindow(5, 20);
  screen_.WriteLine("Getting Profile # :  1");
  screen_.WriteLine("more");
  dir_.Write("A.$$$", "Cat");
  UuencodeFile(screen_, "A.$$$");
  EXPECT_EQ(screen_.RowText(5), std::string(80, ' '));
  EXPECT_EQ(screen_.RowText(6), std::string(80, ' '));
  EXPECT_EQ(screen_.CursorRow(), 5);
  EXPECT_EQ(screen_.CursorCol(), 1);
}

TEST_F(UuencoderTest, MissingInputIsFileNotFoundAndWritesNothing) {
  try {
    UuencodeFile(screen_, "GONE.3SG");
    FAIL() << "no failure";
  } catch (const GateFailure& failure) {
    EXPECT_EQ(failure.number(), kFileNotFound);
    EXPECT_EQ(failure.file(), "GONE.3SG");
  }
  EXPECT_FALSE(dir_.Exists("GONE.UUE"));
}

// The encoded name of KEEP.UUE is KEEP.UUE itself, so opening the output would truncate the input
// before it is read.
TEST_F(UuencoderTest, RefusesToEncodeAFileIntoItself) {
  dir_.Write("KEEP.UUE", "precious");
  EXPECT_THROW(UuencodeFile(screen_, "KEEP.UUE"), GateFailure);
  EXPECT_EQ(dir_.Read("KEEP.UUE"), "precious");
}

TEST_F(UuencoderTest, OutputThatCannotBeWrittenIsRemoved) {
  dir_.Write("BIG.$$$", std::string(100000, 'x'));
  // The limit is set in a child because an ordinary process cannot raise a lowered hard limit
  // again, and it would hold for the tests that follow.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The disk fills: with SIGXFSZ ignored, a write past the limit fails.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{10000, 10000};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      UuencodeFile(screen_, "BIG.$$$");
    } catch (const GateFailure& failure) {
      // _exit skips destructors, so the child does not run the fixture's clean-up on the directory
      // the parent still checks.
      _exit(failure.number() == kDiskFull ? 0 : 2);
    }
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "1: no failure, 2: another failure";
  EXPECT_FALSE(dir_.Exists("BIG.UUE"));
  EXPECT_EQ(dir_.Read("BIG.$$$"), std::string(100000, 'x'));
}

// GNU uudecode as the peer. It takes the gateway's extra line of a single
// space (lengths that are multiples of 45) as the end of the data and then
// wants "end" instead of the grave accent, so that line is left out for it.
std::string DecodeWithGnu(const TempDir& dir, const std::string& encoded) {
  std::string forPeer = encoded;
  const size_t extra = forPeer.find("\r\n \r\n`\r\n");
  // Three characters go, CR LF and the space, which leaves the second CR LF to end the line
  // before. A data line begins with a length character of at least #, so nothing else matches.
  if (extra != std::string::npos) forPeer.erase(extra, 3);
  dir.Write("peer.uue", forPeer);
  // -o overrides the name in the begin line, which would otherwise send the output over ITEM.$$$.
  const std::string command = "uudecode -o '" + (dir / "peer.out") + "' '" + (dir / "peer.uue") + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return dir.Read("peer.out");
}

TEST_F(UuencoderTest, GnuUudecodeGetsTheInputBackWithItsNulCompletion) {
  std::mt19937 random(1994);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 200; ++n) lengths.push_back(n);
  lengths.push_back(100 * 1024);
  for (size_t length : lengths) {
    std::string input(length, '\0');
    for (char& c : input) c = static_cast<char>(random());
    dir_.Write("ITEM.$$$", input);
    UuencodeFile(screen_, "ITEM.$$$");
    // The padding is counted as data and so comes back: 46 bytes return with two NULs, 45 with
    // none.
    const std::string expected = input + std::string((3 - length % 3) % 3, '\0');
    ASSERT_EQ(DecodeWithGnu(dir_, dir_.Read("ITEM.UUE")), expected) << "length " << length;
  }
}

}  // namespace
}  // namespace gate::tx

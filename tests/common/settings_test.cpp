/*
 * Checks that a settings file is read by line position, ten values in a fixed order, and that a
 * yes/no answer counts as yes only as a lone Y. Each test writes its own files into a fresh
 * temporary folder, mostly built by Join from kTenLines, and compares what ReadSettings returns
 * with them. Bad input has to come back as a GateFailure, whose number and hint are checked
 * against a table.
 */
#include "common/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "common/failure.h"

namespace gate {
namespace {

using testing::TempDir;

// The position decides which setting a value becomes, in the order the hint in the failure test
// spells out. All ten differ, so two settings swapped by mistake show up.
constexpr const char* kTenLines[] = {"Ann", "Lee", "2", "250", "10", "/var/msg", "5", "Y", "N",
                                     "/var/in"};

// Ends the last line too, so a count of 9 gives a complete file that is one line short.
std::string Join(std::string_view end, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(kTenLines[i % 10]) + std::string(end);
  return text;
}

TEST(ReadSettings, TakesTenWholeLinesWhateverTheLineEnds) {
  for (std::string_view end : {"\r\n", "\n", "\r"}) {
    TempDir dir;
    dir.Write("gate.cfg", Join(end, 10) + "eleventh line is not read" + std::string(end));
    Settings s = ReadSettings(dir / "gate.cfg");
    EXPECT_EQ(s.sysopFirstName, "Ann");
    EXPECT_EQ(s.sysopLastName, "Lee");
    EXPECT_EQ(s.zone + ":" + s.net + "/" + s.node, "2:250/10");
    EXPECT_EQ(s.messagePath, "/var/msg");
    EXPECT_EQ(s.boardNumber, "5");
    EXPECT_EQ(s.arcMailPath, "/var/in");
  }
}

TEST(ReadSettings, KeepsBlanksAndTakesALastLineWithoutLineEnd) {
  TempDir dir;
  std::string text = Join("\r\n", 9) + "  /in with blanks  ";
  // Puts five characters in place of the three of "Ann", so the first line has a blank on both
  // sides.
  text.replace(0, 3, " Ann ");
  dir.Write("gate.cfg", text);
  Settings s = ReadSettings(dir / "gate.cfg");
  EXPECT_EQ(s.sysopFirstName, " Ann ");
  EXPECT_EQ(s.arcMailPath, "  /in with blanks  ");
}

TEST(ReadSettings, TakesANameOfAnotherLetterCaseAsTheFile) {
  TempDir dir;
  // Only the upper-case name exists at this point, so the lower-case one can be found only by
  // ignoring case.
  dir.Write("GATE.CFG", Join("\r\n", 10));
  EXPECT_EQ(ReadSettings(dir / "gate.cfg").sysopFirstName, "Ann");
  // A file of the very name given comes first.
  dir.Write("gate.cfg", "Bob\r\n" + Join("\r\n", 10));
  EXPECT_EQ(ReadSettings(dir / "gate.cfg").sysopFirstName, "Bob");
  EXPECT_EQ(ReadSettings(dir / "GATE.CFG").sysopFirstName, "Ann");
}

TEST(ReadSettings, FailuresCarryTheirNumbersAndSayWhatToDo) {
  TempDir dir;
  dir.Write("nine.cfg", Join("\r\n", 9));
  dir.Write("one.cfg", "Ann\r\n");
  // Byte 1A is the DOS end-of-file mark: the text after it must not pass for the tenth line, hence
  // "9 lines" below.
  dir.Write("dosend.cfg", Join("\r\n", 9) + "\x1a" + "garbage\r\n");
  // A FIFO in the file's place would hold an ordinary open for good.
  ASSERT_EQ(mkfifo((dir / "fifo.cfg").c_str(), 0644), 0);
  const std::string lines =
      " of the 10: 1 sysop's first name, 2 sysop's last name, 3 zone, 4 net, 5 node, 6 message base folder, "
      "7 board number, 8 delete the message base (Y/N), 9 delete the item files (Y/N), 10 folder of "
      "incoming ArcMail";
  struct Case {
    std::string path;
    int number;
    std::string hint;
  } cases[] = {{dir / "nine.cfg", kInputPastEnd, "it has 9 lines" + lines},
               {dir / "one.cfg", kInputPastEnd, "it has 1 line" + lines},
               {dir / "dosend.cfg", kInputPastEnd, "it has 9 lines" + lines},
               {dir / "missing.cfg", kFileNotFound, ""},
               {dir / "nodir/gate.cfg", kPathNotFound, ""},
               {dir.path(), kPathFileAccessError, "it is a folder, not a settings file"},
               {dir / "fifo.cfg", kPathFileAccessError, "it is a FIFO, not a settings file"}};
  for (const auto& c : cases) {
    try {
      ReadSettings(c.path);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.path << " was read";
    } catch (const GateFailure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.path;
      EXPECT_EQ(failure.hint(), c.hint) << c.path;
    }
  }
}

TEST(IsYes, OnlyALoneY) {
  EXPECT_TRUE(IsYes("Y"));
  EXPECT_TRUE(IsYes("y"));
  // Blanks after the letter are allowed, a blank before it is not.
  EXPECT_TRUE(IsYes("Y   "));
  EXPECT_FALSE(IsYes("YES"));
  EXPECT_FALSE(IsYes(" Y"));
  EXPECT_FALSE(IsYes(""));
  EXPECT_FALSE(IsYes("N"));
}

}  // namespace
}  // namespace gate

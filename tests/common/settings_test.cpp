#include "settings.h"

#include <gtest/gtest.h>

#include "../support/temp_dir.h"
#include "failure.h"

namespace gate {
namespace {

using testing::TempDir;

constexpr const char* kTenLines[] = {"Ann", "Lee", "2", "250", "10", "/var/msg", "5", "Y", "N",
                                     "/var/in"};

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
  text.replace(0, 3, " Ann ");
  dir.Write("gate.cfg", text);
  Settings s = ReadSettings(dir / "gate.cfg");
  EXPECT_EQ(s.sysopFirstName, " Ann ");
  EXPECT_EQ(s.arcMailPath, "  /in with blanks  ");
}

TEST(ReadSettings, TakesANameOfAnotherLetterCaseAsTheFile) {
  TempDir dir;
  dir.Write("GATE.CFG", Join("\r\n", 10));
  EXPECT_EQ(ReadSettings(dir / "gate.cfg").sysopFirstName, "Ann");
  // A file of the very name given comes first.
  dir.Write("gate.cfg", "Bob\r\n" + Join("\r\n", 10));
  EXPECT_EQ(ReadSettings(dir / "gate.cfg").sysopFirstName, "Bob");
  EXPECT_EQ(ReadSettings(dir / "GATE.CFG").sysopFirstName, "Ann");
}

TEST(ReadSettings, FailuresCarryTheirNumbers) {
  TempDir dir;
  dir.Write("nine.cfg", Join("\r\n", 9));
  dir.Write("dosend.cfg", Join("\r\n", 9) + "\x1a" + "garbage\r\n");
  struct Case {
    std::string path;
    int number;
  } cases[] = {{dir / "nine.cfg", kInputPastEnd},
               {dir / "dosend.cfg", kInputPastEnd},
               {dir / "missing.cfg", kFileNotFound},
               {dir / "nodir/gate.cfg", kPathNotFound},
               {dir.path(), kPathFileAccessError}};
  for (const auto& c : cases) {
    try {
      ReadSettings(c.path);
      ADD_FAILURE() << c.path << " was read";
    } catch (const GateFailure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.path;
    }
  }
}

TEST(IsYes, OnlyALoneY) {
  EXPECT_TRUE(IsYes("Y"));
  EXPECT_TRUE(IsYes("y"));
  EXPECT_TRUE(IsYes("Y   "));
  EXPECT_FALSE(IsYes("YES"));
  EXPECT_FALSE(IsYes(" Y"));
  EXPECT_FALSE(IsYes(""));
  EXPECT_FALSE(IsYes("N"));
}

}  // namespace
}  // namespace gate

/*
 * Runs DelCommand on real files in a temporary working directory and checks which files are left
 * and what the screen's first rows show.
 */
#include "del_command.h"

#include <gtest/gtest.h>

#include "../support/scoped_env.h"
#include "../support/temp_dir.h"

namespace gate::tx {
namespace {

using gate::testing::ScopedWorkingDirectory;
using gate::testing::TempDir;

TEST(DelCommand, ANameWithoutWildcardsRemovesOnlyTheFileReadUnderIt) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  dir.Write("PROFILE.3PR", "read by this run");
  dir.Write("profile.3pr", "not read: another spelling");
  Screen screen;
  // Both spellings fit the name; the exact one is taken first, so profile.3pr outlives this call.
  DelCommand(screen, "PROFILE.3PR");
  EXPECT_FALSE(dir.Exists("PROFILE.3PR"));
  EXPECT_TRUE(dir.Exists("profile.3pr"));
  DelCommand(screen, "PROFILE.3PR");  // the other spelling resolves now
  EXPECT_FALSE(dir.Exists("profile.3pr"));
  // Fourteen blanks, the length of "File not found": neither call reported a miss.
  EXPECT_EQ(screen.RowText(1).substr(0, 14), std::string(14, ' '));
}

TEST(DelCommand, SaysFileNotFoundWhenNothingMatched) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  dir.Write("A.3SG", "x");
  dir.Write("b.3sg", "x");
  Screen screen;
  DelCommand(screen, "*.3SG");
  EXPECT_FALSE(dir.Exists("A.3SG"));
  EXPECT_FALSE(dir.Exists("b.3sg"));
  EXPECT_EQ(screen.RowText(1).substr(0, 14), std::string(14, ' '));
  DelCommand(screen, "*.3SG");
  // The call before finds its files already gone and this name was never there; each miss takes
  // its own row, 1 then 2.
  DelCommand(screen, "MATCH.3CL");
  EXPECT_EQ(screen.RowText(1).substr(0, 14), "File not found");
  EXPECT_EQ(screen.RowText(2).substr(0, 14), "File not found");
}

}  // namespace
}  // namespace gate::tx

/*
 * Checks the DelCommand that also takes the list of names the run read: a file goes only if it is
 * on that list and matches the pattern, and the names removed are returned.
 */
#include "outbound/handoff/del_command.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace gate::tx {
namespace {

using gate::testing::ScopedWorkingDirectory;
using gate::testing::TempDir;

// Only the names the run read, and only those the pattern matches, go:
// another spelling, or a file that came since, stays.
TEST(DelCommand, RemovesOnlyTheReadNamesThePatternMatches) {
  TempDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  dir.Write("PROFILE.3PR", "read by this run");
  dir.Write("profile.3pr", "not read: another spelling");
  dir.Write("match.3cl", "read");
  dir.Write("NEW.3SG", "came after the search");
  Screen screen;
  const std::vector<std::string> read = {"PROFILE.3PR", "match.3cl"};
  EXPECT_EQ(DelCommand(screen, "PROFILE.3PR", read), std::vector<std::string>{"PROFILE.3PR"});
  EXPECT_TRUE(dir.Exists("profile.3pr"));
  EXPECT_TRUE(dir.Exists("match.3cl"));
  // Letter case does not matter to the pattern, and the name comes back as the list spells it.
  EXPECT_EQ(DelCommand(screen, "MATCH.3CL", read), std::vector<std::string>{"match.3cl"});
  EXPECT_EQ(screen.RowText(1).substr(0, 14), std::string(14, ' '));

  // NEW.3SG matches but is not in the list, so this counts as a miss and writes row 1.
  EXPECT_TRUE(DelCommand(screen, "*.3SG", read).empty());
  EXPECT_TRUE(dir.Exists("NEW.3SG"));
  // Still listed, but removed above: a name whose file is gone is not returned, and the miss goes
  // to row 2.
  EXPECT_TRUE(DelCommand(screen, "PROFILE.3PR", read).empty()) << "already gone";
  EXPECT_EQ(screen.RowText(1).substr(0, 14), "File not found");
  EXPECT_EQ(screen.RowText(2).substr(0, 14), "File not found");
}

}  // namespace
}  // namespace gate::tx

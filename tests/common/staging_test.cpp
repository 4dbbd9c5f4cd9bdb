// Staging folders: what a killed run leaves is removed by the next, and the
// folder of a run still at work is never touched.
#include "common/staging.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace gate {
namespace {

using testing::TempDir;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(StagingFolder, LeftoversOfKilledRunsGoAndAFolderAtWorkStays) {
  TempDir dir;
  // A run killed at work: its process is gone, its folder with a half
  // extracted member stays.
  std::string leftover;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Status notMade;
    auto folder = StagingFolder::Make(dir.path(), ".rxgate-", notMade);
    if (!folder) _exit(1);
    std::ofstream(folder->path() + "/0000ABCD.PKT") << "half";
    kill(getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  for (const std::string& name : Entries(dir.path())) leftover = name;
  ASSERT_EQ(leftover.rfind(".rxgate-", 0), 0u);

  Status notMade;
  auto atWork = StagingFolder::Make(dir.path(), ".rxgate-", notMade);
  ASSERT_TRUE(atWork) << notMade.ToString();
  const std::string atWorkName = std::filesystem::path(atWork->path()).filename();
  ASSERT_EQ(mkdir((dir / ".rxgate-old").c_str(), 0755), 0);    // not a staging name
  ASSERT_EQ(mkdir((dir / ".gatescan.abcdef").c_str(), 0755), 0);  // another program's
  dir.Write(".rxgate-ABCDEF", "a file, not a folder");
  ASSERT_EQ(symlink(dir.path().c_str(), (dir / ".rxgate-LINKED").c_str()), 0);

  EXPECT_EQ(RemoveLeftoverFolders(dir.path(), ".rxgate-"), std::vector<std::string>{leftover});
  std::vector<std::string> left = {".gatescan.abcdef", ".rxgate-ABCDEF", ".rxgate-LINKED", ".rxgate-old",
                                   atWorkName};
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Entries(dir.path()), left);
  EXPECT_EQ(RemoveLeftoverFolders(dir.path(), ".gatescan."), std::vector<std::string>{".gatescan.abcdef"});
}

}  // namespace
}  // namespace gate

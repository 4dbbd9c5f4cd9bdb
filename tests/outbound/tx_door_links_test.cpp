// txgate in a door directory that the board's user shares: a symbolic link
// the board's user put at the name of a file the run writes leads nowhere
// the node's user could be made to write, and the files the run makes in a
// folder its group may write are the group's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/case_table.h"
#include "tests/support/shared_folder.h"
#include "common/command.h"
#include "tests/outbound/tx_fixture.h"

namespace gate::tx {
namespace {

using gate::testing::CaseTest;
using gate::testing::NamedByDescription;
using testing::Board;

using gate::testing::kBoardUser;
using gate::testing::kSharedGroup;
constexpr std::string_view kTarget = gate::testing::kNodeUsersFile;

const std::string kOneProfile(990, ' ');

struct LinkCase {
  const char* name;
  const char* link;    // the name in the door directory
  const char* export_; // the door's export file the run finds
  int status;
  std::string line;    // the '?' line, with WORK for the door directory; empty: none
  bool exported;       // the export became an item file
};

class DoorLinkTest : public ::testing::Test {};
using TxgateDoorLinkTest = CaseTest<DoorLinkTest, LinkCase>;

TEST_P(TxgateDoorLinkTest, AnotherUsersLinkIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  const LinkCase& c = GetParam();
  Board board;
  board.root.Write("target", std::string(kTarget));
  const std::string link = board.work(c.link);
  ASSERT_EQ(symlink((board.root / "target").c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kBoardUser, static_cast<gid_t>(-1)), 0);
  board.Write(c.export_, kOneProfile);
  board.Write("secho.bat", "exit 0\n");
  board.OpenLog();

  EXPECT_EQ(board.Run(), c.status) << board.transcript.str();
  EXPECT_EQ(board.root.Read("target"), kTarget) << "nothing written through the link";
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays, for the sysop";
  EXPECT_EQ(board.Exists(c.export_), !c.exported);
  const std::vector<std::string> items = board.Files(".PRO"), messages = board.Files(".3JS");
  EXPECT_EQ(items.size() + messages.size(), c.exported ? 1u : 0u);
  if (!c.line.empty()) {
    std::string line = c.line;
    if (size_t at = line.find("WORK"); at != std::string::npos) line.replace(at, 4, board.root / "work");
    const std::vector<std::string> logged = board.LogTexts();
    EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << board.root.Read("run.log");
  }
}

INSTANTIATE_TEST_SUITE_P(
    DoorFiles, TxgateDoorLinkTest,
    ::testing::Values(
        LinkCase{"the journal", ".txgate.journal", "profile.3pr", 2,
                 "? WORK/.txgate.journal not opened: it is a symbolic link, not followed (this file never is); the "
                 "run stops here, remove the link",
                 false},
        LinkCase{"a net message's encoded file", "NOTE.UUE", "NOTE.3SG", 2,
                 "? NOTE.UUE not opened: it is a symbolic link of user 64123 to a file of user root, not followed (a "
                 "link is followed only to a file of its own owner); the run stops here, remove the link",
                 false},
        // A clock name taken by a link is passed by like any name taken.
        LinkCase{"the item text file's clock name", "14032707.$$$", "profile.3pr", 0, "", true}),
    NamedByDescription());

// In the door directory the board's user shares through its group, what
// the run makes is the group's to write, whatever the node's umask.
TEST(TxgateDoorLinks, FilesMadeInAGroupWritableFolderAreTheFoldersGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another group needs root";
  Board board;
  ASSERT_EQ(chown(board.work().c_str(), static_cast<uid_t>(-1), kSharedGroup), 0);
  ASSERT_EQ(chmod(board.work().c_str(), 02775), 0);
  board.Write("profile.3pr", kOneProfile);
  // Named outside the shared folder: a scanner in a folder others can
  // write is never run.
  board.root.Write("secho.bat", "exit 0\n");
  ASSERT_EQ(chmod((board.root / "secho.bat").c_str(), 0755), 0);
  board.run.scanner = board.root / "secho.bat";
  const mode_t mask = umask(022);
  const int status = board.Run();
  umask(mask);
  EXPECT_EQ(status, 0) << board.transcript.str();
  std::vector<std::string> made = board.Files(".PRO");
  ASSERT_EQ(made.size(), 1u);
  made.push_back(".txgate.journal");
  gate::testing::ExpectSharedWithTheGroup(board.work(), made);
}

// The run's lock is taken before anything else: another user's link there
// stops the program at once.
TEST(TxgateDoorLinks, ALinkAtTheLockStopsTheProgramBeforeAnything) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  Board board;
  board.root.Write("target", std::string(kTarget));
  ASSERT_EQ(symlink((board.root / "target").c_str(), board.work(".txgate.lock").c_str()), 0);
  ASSERT_EQ(lchown(board.work(".txgate.lock").c_str(), kBoardUser, static_cast<gid_t>(-1)), 0);
  board.Write("profile.3pr", kOneProfile);
  board.Write("gate.cfg", "Ann\r\nLee\r\n2\r\n250\r\n10\r\n" + board.msg() + "\r\n5\r\nN\r\nN\r\n/in\r\n");
  PosixCommandRunner runner;
  std::string output;
  const CommandResult result =
      runner.Run({{"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", TXGATE_PATH, "gate.cfg"}, board.work(), OutputMode::kShow},
                 [&](std::string_view line) { output += std::string(line) + "\n"; });
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitStatus, 2) << output;
  EXPECT_EQ(output, "txgate: lock .txgate.lock not taken in " + (board.root / "work") +
                        ": it is a symbolic link, not followed (this file never is); nothing done (remove the link)\n");
  EXPECT_EQ(board.root.Read("target"), kTarget);
  EXPECT_TRUE(board.Exists("profile.3pr"));
}

}  // namespace
}  // namespace gate::tx

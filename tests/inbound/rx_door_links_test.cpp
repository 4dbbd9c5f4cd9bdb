// The built rxgate in a door directory that the board's user shares: a
// symbolic link the board's user put at the name of a file the run writes
// leads nowhere the node's user could be made to write, and the files the
// run makes in a folder its group may write are the group's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_table.h"
#include "tests/support/shared_folder.h"
#include "common/door_records.h"
#include "inbound/bundles/kept_bundles.h"
#include "tests/inbound/rx_fixture.h"
#include "tests/inbound/rx_packet_fixture.h"

namespace gate::rx {
namespace {

using gate::testing::CaseTest;
using gate::testing::NamedByDescription;
using testing::Board;

using gate::testing::kBoardUser;
using gate::testing::kSharedGroup;
constexpr std::string_view kTarget = gate::testing::kNodeUsersFile;

struct Ran {
  int status = -1;
  std::string transcript;
};

// as, when given, runs it as another user ("setpriv" and its arguments).
Ran RunRxgate(const Board& board, std::vector<std::string> as = {}, bool log = true) {
  PosixCommandRunner runner;
  Ran ran;
  std::string program = RXGATE_PATH;
  if (!as.empty()) {
    // Another user may not reach the build folder (a clone in a 0700
    // folder): that user runs a copy in the board's own folder.
    program = board.root / "rxgate";
    std::filesystem::copy_file(RXGATE_PATH, program, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program, std::filesystem::perms(0755));
  }
  std::vector<std::string> argv = std::move(as);
  argv.insert(argv.end(), {"/usr/bin/env", "-i", "PATH=" + board.bin(), "TERM=dumb", program});
  if (log) argv.insert(argv.end(), {"--log", board.root / "rx.log"});
  argv.push_back("gate.cfg");
  const CommandResult result = runner.Run({argv, board.work(), OutputMode::kShow},
                                          [&](std::string_view line) { ran.transcript += std::string(line) + "\n"; });
  ran.status = result.exited ? result.exitStatus : -1;
  return ran;
}

// The log's lines, each as its mark, a blank and its text.
std::vector<std::string> LogLines(const Board& board) {
  std::vector<std::string> lines;
  std::istringstream in(board.root.Read("rx.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(0, 2) + line.substr(line.find("] ") + 2));
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string GatewayPacket(const char* subject, const RecordLayout& layout) {
  return testing::Packet({testing::ItemMessage(subject, testing::ItemLines(layout))});
}

struct LinkCase {
  const char* name;
  const char* link;                         // the name in the door directory
  bool folder;                              // the link leads to a folder
  std::function<void(const Board&)> mail;   // what arrives
  std::string line;                         // the '?' line, with WORK for the door directory
};

class DoorLinkTest : public ::testing::Test {};
using RxgateDoorLinkTest = CaseTest<DoorLinkTest, LinkCase>;

TEST_P(RxgateDoorLinkTest, AnotherUsersLinkIsNotFollowedAndTheRunSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  const LinkCase& c = GetParam();
  Board board;
  board.root.Write("target", std::string(kTarget));
  std::filesystem::create_directory(board.root / "folder");
  const std::string target = board.root / (c.folder ? "folder" : "target");
  const std::string link = board.work(c.link);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(lchown(link.c_str(), kBoardUser, static_cast<gid_t>(-1)), 0);
  c.mail(board);

  const Ran ran = RunRxgate(board);
  EXPECT_EQ(ran.status, 2) << ran.transcript;
  EXPECT_EQ(board.root.Read("target"), kTarget) << "nothing written through the link";
  EXPECT_TRUE(std::filesystem::is_empty(board.root / "folder"));
  EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays, for the sysop";
  std::string line = c.line;
  if (size_t at = line.find("WORK"); at != std::string::npos) line.replace(at, 4, board.work());
  const std::vector<std::string> logged = LogLines(board);
  EXPECT_NE(std::find(logged.begin(), logged.end(), line), logged.end()) << Joined(logged);
}

const std::string kOwners =
    "it is a symbolic link of user 64123 to a file of user root, not followed (a link is followed only to a file "
    "of its own owner)";

void AProfile(const Board& board) { board.WriteWork("0000ABCD.PKT", GatewayPacket("PROFILE", ProfileLayout())); }

// A bundle kept unread that this run tries for the last time: it leaves
// for rxgate.unreadable.
void AKeptBundleAtItsLastTry(const Board& board) {
  std::filesystem::create_directory(board.work(".rxgate.unread"));
  board.WriteWork(".rxgate.unread/0000ABCD.MO0", "no archiver knows these bytes");
  board.WriteWork(".rxgate.unread/.tries", "0000ABCD.MO0 " + std::to_string(kMostRuns - 1) + " 0\n");
}

// A profile under MSGID 2:250/10 00000032, with the text variant gives.
std::string AProfileUnderOneMsgid(int variant) {
  testing::Message message = testing::ItemMessage("PROFILE", testing::ItemLines(ProfileLayout(), variant));
  message.text = "AREA:DUETLINK\r\n\x01MSGID: 2:250/10 00000032\r\n" + message.text;
  return testing::Packet({message});
}

// A MSGID tossed by an earlier run comes again with another text: this
// run keeps it in rxgate.reused.
void AMsgidAgainWithAnotherText(const Board& board) {
  board.WriteWork("0000ABCD.PKT", AProfileUnderOneMsgid(0));
  ASSERT_EQ(RunRxgate(board).status, 0);
  board.WriteWork("0000ABCE.PKT", AProfileUnderOneMsgid(1));
}

INSTANTIATE_TEST_SUITE_P(
    DoorFiles, RxgateDoorLinkTest,
    ::testing::Values(
        LinkCase{"profile dat", "profile.dat", false, AProfile,
                 "? 1 record not tossed: profile.dat could not be written (" + kOwners + ")"},
        LinkCase{"match ad", "match.ad", false,
                 [](const Board& board) {
                   board.WriteWork("0000ABCD.PKT", GatewayPacket("CLASSIFIED", ClassifiedLayout()));
                 },
                 "? 1 record not tossed: match.ad could not be written (" + kOwners + ")"},
        LinkCase{"the dupe store", ".rxgate.dupes", false, AProfile,
                 "? Dupe store .rxgate.dupes not read (" + kOwners + "): what comes back may be tossed again"},
        LinkCase{"the run lock", ".rxgate.lock", false, AProfile,
                 "? lock .rxgate.lock not taken in WORK: it is a symbolic link, not followed (this file never is); "
                 "nothing done (remove the link)"},
        LinkCase{"the folder of bundles kept unread", ".rxgate.unread", true,
                 [](const Board& board) { board.WriteIn("0000ABCD.MO0", "no archiver knows these bytes"); },
                 "? .rxgate.unread not used: it is a symbolic link of user 64123 to a folder of user root, not "
                 "followed (a link is followed only to a folder of its own owner)"},
        LinkCase{"the folder of bundles given up", "rxgate.unreadable", true, AKeptBundleAtItsLastTry,
                 "? kept bundle .rxgate.unread/0000ABCD.MO0 could not be left for the sysop: rxgate.unreadable not "
                 "used: it is a symbolic link of user 64123 to a folder of user root, not followed (a link is "
                 "followed only to a folder of its own owner)"},
        LinkCase{"the folder of reused MSGIDs", "rxgate.reused", true, AMsgidAgainWithAnotherText,
                 "? Message with MSGID 2:250/10 00000032 and another text not kept: rxgate.reused (it is a "
                 "symbolic link of user 64123 to a folder of user root, not followed (a link is followed only to a "
                 "folder of its own owner))"}),
    NamedByDescription());

// The node's own link to a door file it keeps elsewhere is followed: the
// record lands there.
TEST(RxgateDoorLinks, ALinkOfTheFilesOwnOwnerIsFollowed) {
  Board board;
  board.root.Write("profile.dat", "");
  std::filesystem::create_symlink(board.root / "profile.dat", board.work("profile.dat"));
  AProfile(board);
  const Ran ran = RunRxgate(board);
  EXPECT_EQ(ran.status, 0) << ran.transcript;
  EXPECT_EQ(board.root.Read("profile.dat").size(), kProfileRecordLength);
  EXPECT_TRUE(std::filesystem::is_symlink(board.work("profile.dat")));
}

// In the door directory the board's user shares through its group, what
// the run makes is the group's to write, whatever the node's umask.
TEST(RxgateDoorLinks, FilesMadeInAGroupWritableFolderAreTheFoldersGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another group needs root";
  Board board;
  ASSERT_EQ(chown(board.work().c_str(), static_cast<uid_t>(-1), kSharedGroup), 0);
  ASSERT_EQ(chmod(board.work().c_str(), 02775), 0);
  std::string post(kPostRecordLength, ' ');
  post.replace(kPostLine4Offset, 5, "SMITH");
  post.replace(kPostLine3Offset, 4, "JOHN");
  board.WriteWork("post.dat", post);
  board.WriteWork("0000ABCD.PKT",
                  testing::Packet({testing::ItemMessage("PROFILE", testing::ItemLines(ProfileLayout())),
                                   testing::ItemMessage("CLASSIFIED", testing::ItemLines(ClassifiedLayout())),
                                   testing::ItemMessage("MESSAGE", {"From: far away", "Subject: hi", "john", "smith",
                                                                    "Hello."})}));
  const mode_t mask = umask(022);
  const Ran ran = RunRxgate(board);
  umask(mask);
  EXPECT_EQ(ran.status, 0) << ran.transcript;
  std::vector<std::string> made = {"profile.dat", "match.ad", ".rxgate.dupes", ".rxgate.lock"};
  for (const auto& entry : std::filesystem::directory_iterator(board.work())) {
    if (entry.path().extension() == ".PEP") made.push_back(entry.path().filename());
  }
  ASSERT_EQ(made.size(), 5u) << "a .PEP for the member";
  gate::testing::ExpectSharedWithTheGroup(board.work(), made);
}

// The folders the run makes in the shared door directory are the group's
// too, with its set-group-ID bit, so what is made in them stays the group's.
TEST(RxgateDoorLinks, FoldersMadeInAGroupWritableFolderAreTheFoldersGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "a folder of another group needs root";
  struct Case {
    const char* folder;
    std::function<void(const Board&)> arrive;
    int status;  // a bundle given up was a problem said before
  };
  const Case cases[] = {
      {".rxgate.unread", [](const Board& board) { board.WriteIn("0000ABCD.MO0", "no archiver knows these bytes"); }, 2},
      {"rxgate.unreadable", AKeptBundleAtItsLastTry, 0},
      {"rxgate.reused", AMsgidAgainWithAnotherText, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    Board board;
    ASSERT_EQ(chown(board.work().c_str(), static_cast<uid_t>(-1), kSharedGroup), 0);
    ASSERT_EQ(chmod(board.work().c_str(), 02775), 0);
    const mode_t mask = umask(022);
    c.arrive(board);
    const Ran ran = RunRxgate(board);
    umask(mask);
    EXPECT_EQ(ran.status, c.status) << ran.transcript;
    struct stat st {};
    ASSERT_EQ(lstat(board.work(c.folder).c_str(), &st), 0) << ran.transcript;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 02775u) << "the group writes in it, others read it as the umask lets them";
    EXPECT_EQ(st.st_gid, kSharedGroup);
    EXPECT_FALSE(std::filesystem::is_empty(board.work(c.folder)));
  }
}

// The board's user, in the folder's group, runs rxgate by hand after the
// node's user did: the lock, the dupe store and the records the node's run
// made are theirs to write too.
TEST(RxgateDoorLinks, TheBoardsUserRunsItByHandAfterTheNode) {
  if (geteuid() != 0 || !FindOnPath("setpriv")) GTEST_SKIP() << "running as another user needs root and setpriv";
  Board board;
  ASSERT_EQ(chmod(board.root.path().c_str(), 0755), 0);
  ASSERT_EQ(chown(board.work().c_str(), kBoardUser, kSharedGroup), 0);
  ASSERT_EQ(chmod(board.work().c_str(), 02775), 0);
  AProfile(board);
  const mode_t mask = umask(022);
  const Ran node = RunRxgate(board);
  EXPECT_EQ(node.status, 0) << node.transcript;
  board.WriteWork("0000ABCE.PKT", testing::Packet({testing::ItemMessage("PROFILE", testing::ItemLines(ProfileLayout(), 1))}));
  ASSERT_EQ(chown(board.work("0000ABCE.PKT").c_str(), kBoardUser, kSharedGroup), 0);
  const Ran byHand = RunRxgate(board, {"setpriv", "--reuid=" + std::to_string(kBoardUser),
                                       "--regid=" + std::to_string(kSharedGroup), "--clear-groups"}, false);
  umask(mask);
  EXPECT_EQ(byHand.status, 0) << byHand.transcript;
  EXPECT_EQ(board.root.Read("work/profile.dat").size(), 2 * kProfileRecordLength);
}

}  // namespace
}  // namespace gate::rx

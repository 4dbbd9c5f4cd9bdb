#include "common/door_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/case_table.h"
#include "tests/support/temp_dir.h"

namespace gate {
namespace {

using testing::TempDir;

// A user and a group no account has: the board's user, who can make links
// in the shared folder. Giving a link or file to them needs root, which CI
// runs the tests as.
constexpr uid_t kOtherUser = 64123;
constexpr gid_t kSharedGroup = 64124;

bool CanGiveAway() { return geteuid() == 0; }

// A link at "door/NAME" made by owner (lchown) to what.
void Link(const TempDir& dir, const std::string& to, const std::string& name, uid_t owner) {
  ASSERT_EQ(symlink(to.c_str(), (dir / name).c_str()), 0);
  ASSERT_EQ(lchown((dir / name).c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// What a write through the open did to the file elsewhere, and what the
// open said, for each kind of link at the name.
struct LinkCase {
  const char* name;
  std::function<void(const TempDir&)> make;  // the link "door/file" and "else/target" (holding "old")
  int flags;
  LinkRule rule;
  bool followed;
  std::string target;  // the target's content after "new" was written through a followed open
  std::string why;     // the refusal, with USER for the name of this test's user
};

class DoorFileLinkTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DoorFileLinkTest, ALinkIsFollowedOnlyToAFileOfItsOwnOwner) {
  if (!CanGiveAway()) GTEST_SKIP() << "giving a link to another user needs root";
  const LinkCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "door").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "else").c_str(), 0755), 0);
  dir.Write("else/target", "old");
  c.make(dir);
  OpenedFile opened = OpenDoorFile(dir / "door/file", c.flags, 0666, c.rule);
  const bool followed = opened.ok();
  if (followed) {
    ASSERT_EQ(write(opened.fd.get(), "new", 3), 3);
  }
  opened.fd.reset();
  EXPECT_EQ(followed, c.followed) << opened.Why();
  EXPECT_EQ(dir.Read("else/target"), c.target);
  if (!c.followed) {
    EXPECT_EQ(opened.err, ELOOP);
    std::string why = c.why;
    if (size_t at = why.find("USER"); at != std::string::npos) why.replace(at, 4, "user root");
    EXPECT_EQ(opened.Why(), why);
  }
}

const std::string kOwnersDiffer =
    "it is a symbolic link of user 64123 to a file of USER, not followed (a link is followed only to a file of "
    "its own owner)";

INSTANTIATE_TEST_SUITE_P(
    DoorFile, DoorFileLinkTest,
    ::testing::Values(
        LinkCase{"another user's link to my file, appended to",
                 [](const TempDir& d) { Link(d, d / "else/target", "door/file", kOtherUser); },
                 O_WRONLY | O_APPEND, LinkRule::kSameOwner, false, "old", kOwnersDiffer},
        LinkCase{"another user's link to my file, made or emptied",
                 [](const TempDir& d) { Link(d, d / "else/target", "door/file", kOtherUser); },
                 O_WRONLY | O_CREAT | O_TRUNC, LinkRule::kSameOwner, false, "old", kOwnersDiffer},
        LinkCase{"another user's link to my link to my file",
                 [](const TempDir& d) {
                   Link(d, d / "else/target", "else/hop", 0);
                   Link(d, d / "else/hop", "door/file", kOtherUser);
                 },
                 O_RDWR, LinkRule::kSameOwner, false, "old", kOwnersDiffer},
        LinkCase{"my link to my file", [](const TempDir& d) { Link(d, "../else/target", "door/file", 0); },
                 O_WRONLY | O_APPEND, LinkRule::kSameOwner, true, "oldnew", ""},
        LinkCase{"my link to my file, emptied", [](const TempDir& d) { Link(d, d / "else/target", "door/file", 0); },
                 O_WRONLY | O_CREAT | O_TRUNC, LinkRule::kSameOwner, true, "new", ""},
        LinkCase{"another user's link to their own file",
                 [](const TempDir& d) {
                   ASSERT_EQ(chown((d / "else/target").c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
                   Link(d, d / "else/target", "door/file", kOtherUser);
                 },
                 O_WRONLY | O_APPEND, LinkRule::kSameOwner, true, "oldnew", ""},
        LinkCase{"my link to my file where links are never followed",
                 [](const TempDir& d) { Link(d, d / "else/target", "door/file", 0); }, O_RDWR | O_CREAT,
                 LinkRule::kNever, false, "old", "it is a symbolic link, not followed (this file never is)"},
        LinkCase{"my link to nothing, to be made",
                 [](const TempDir& d) { Link(d, d / "else/made", "door/file", 0); }, O_WRONLY | O_CREAT,
                 LinkRule::kSameOwner, false, "old",
                 "it is a symbolic link to nothing there (No such file or directory), not followed"}),
    testing::NamedByDescription());

TEST(DoorFile, ANewFileIsNeverMadeThroughALink) {
  TempDir dir;
  ASSERT_EQ(symlink((dir / "made").c_str(), (dir / "link").c_str()), 0);
  const OpenedFile opened = OpenDoorFile(dir / "link", O_WRONLY | O_CREAT | O_EXCL, 0666);
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(opened.err, EEXIST);
  EXPECT_FALSE(dir.Exists("made"));
}

TEST(DoorFile, ALinkToAFifoIsRefusedAtOnceForWhatItLeadsTo) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("fifo", (dir / "link").c_str()), 0);
  const OpenedFile opened = OpenDoorFile(dir / "link", O_RDWR);
  EXPECT_FALSE(opened.ok());
  EXPECT_EQ(opened.Why(), "it is a FIFO");
}

TEST(DoorFile, AFolderLinkIsUsedOnlyToAFolderOfItsOwnOwner) {
  if (!CanGiveAway()) GTEST_SKIP() << "giving a link to another user needs root";
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "real").c_str(), 0755), 0);
  EXPECT_EQ(DoorFolderLinkRefusal(dir / "real"), "");
  EXPECT_EQ(DoorFolderLinkRefusal(dir / "missing"), "");
  Link(dir, dir / "real", "mine", 0);
  EXPECT_EQ(DoorFolderLinkRefusal(dir / "mine"), "");
  Link(dir, dir / "real", "theirs", kOtherUser);
  EXPECT_EQ(DoorFolderLinkRefusal(dir / "theirs"),
            "it is a symbolic link of user 64123 to a folder of user root, not followed (a link is followed only "
            "to a folder of its own owner)");
}

// The mode and group of a file the open makes, or of one that was there,
// in a folder of each kind, whatever the umask.
struct ShareCase {
  const char* name;
  mode_t folderMode;
  bool there;           // the file was there, made by this user 0644 with the folder's group
  uid_t owner;          // of the file that was there
  int flags;
  mode_t mode;          // the file's mode afterwards
  bool folderGroup;     // and its group the folder's
};

class DoorFileShareTest : public ::testing::TestWithParam<ShareCase> {};

TEST_P(DoorFileShareTest, FilesInAGroupWritableFolderAreTheGroups) {
  if (!CanGiveAway()) GTEST_SKIP() << "a folder of another group needs root";
  const ShareCase& c = GetParam();
  TempDir dir;
  const std::string folder = dir / "door";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), kSharedGroup), 0);
  ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
  const std::string path = folder + "/.rxgate.lock";
  if (c.there) {
    dir.Write("door/.rxgate.lock", "");
    ASSERT_EQ(chown(path.c_str(), c.owner, kSharedGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  }
  // The strictest umask: the group writes what is made all the same.
  const mode_t mask = umask(077);
  OpenedFile opened = OpenDoorFile(path, c.flags, 0644);
  umask(mask);
  ASSERT_TRUE(opened.ok()) << opened.Why();
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, c.mode);
  EXPECT_EQ(st.st_gid == kSharedGroup, c.folderGroup);
}

INSTANTIATE_TEST_SUITE_P(
    DoorFile, DoorFileShareTest,
    ::testing::Values(
        ShareCase{"made in a folder with the set group bit", 02775, false, 0, O_RDWR | O_CREAT, 0660, true},
        ShareCase{"made in a group writable folder", 0770, false, 0, O_RDWR | O_CREAT, 0660, true},
        ShareCase{"made exclusively in a group writable folder", 0775, false, 0, O_WRONLY | O_CREAT | O_EXCL,
                  0660, true},
        ShareCase{"made in a folder only its owner writes", 0755, false, 0, O_RDWR | O_CREAT, 0600, false},
        ShareCase{"mine from before, opened to write", 02775, true, 0, O_RDWR | O_CREAT, 0664, true},
        ShareCase{"mine from before, only read", 02775, true, 0, O_RDONLY, 0644, true},
        ShareCase{"another user's, opened to write", 02775, true, kOtherUser, O_RDWR, 0644, true}),
    testing::NamedByDescription());

}  // namespace
}  // namespace gate

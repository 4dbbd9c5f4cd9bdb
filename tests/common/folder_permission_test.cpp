// The hint for a folder a program may not write names the folder as an
// absolute path, its owner and mode, the program's user and the command
// that mends it; other failures get none.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/temp_dir.h"
#include "common/folder_permission.h"

namespace gate {
namespace {

TEST(FolderPermissionHint, NamesTheFolderTheUserAndTheMend) {
  testing::TempDir dir;
  const std::string door = dir / "door";
  std::filesystem::create_directory(door);
  chmod(door.c_str(), 0755);
  const std::string user = getpwuid(geteuid())->pw_name;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(door);
  const std::string hint = FolderPermissionHint(".", EACCES);
  std::filesystem::current_path(before);
  EXPECT_NE(hint.find(door + " is " + user + ":"), std::string::npos) << hint;
  EXPECT_NE(hint.find(", mode 0755, and " + user + " may not make files in it; mend it as root with: chgrp "),
            std::string::npos)
      << hint;
  EXPECT_NE(hint.find(" " + door + " && chmod 2775 " + door), std::string::npos) << hint;
}

TEST(FolderPermissionHint, AReadOnlyFileSystemAndOtherFailures) {
  EXPECT_NE(FolderPermissionHint("/srv/bbs/duetlink/", EROFS)
                .find("/srv/bbs/duetlink is on a file system mounted read-only for "),
            std::string::npos);
  EXPECT_NE(FolderPermissionHint("/srv/bbs/duetlink", EROFS).find("ReadWritePaths=/srv/bbs/duetlink with: systemctl edit echogate"),
            std::string::npos);
  EXPECT_EQ(FolderPermissionHint("/tmp", ENOSPC), "");
  EXPECT_EQ(FolderPermissionHint("/tmp", EIO), "");
}

}  // namespace
}  // namespace gate

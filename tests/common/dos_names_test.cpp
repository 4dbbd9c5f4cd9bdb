/*
 * File names are looked up without regard to case, as DOS did, on a file system that may hold two
 * spellings of one name, and free 8.3 names are found beside the taken ones.
 */
#include "common/dos_names.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace gate {
namespace {

using testing::TempDir;

TEST(ResolveName, FindsTheExistingFileWhateverItsCase) {
  TempDir dir;
  dir.Write("PROFILE.DAT", "x");
  EXPECT_EQ(ResolveName(dir.path(), "profile.dat"), dir / "PROFILE.DAT");
  EXPECT_EQ(ResolveName(dir.path(), "match.ad"), dir / "match.ad");  // new: spelling given
  dir.Write("profile.dat", "y");
  EXPECT_EQ(ResolveName(dir.path(), "profile.dat"), dir / "profile.dat");  // exact preferred
  EXPECT_TRUE(NameTaken(dir.path(), "Profile.Dat"));
  EXPECT_FALSE(NameTaken(dir.path(), "post.dat"));
}

TEST(FreeName83, KeepsTheExtensionAndAvoidsEveryTakenName) {
  TempDir dir;
  EXPECT_EQ(FreeName83(dir.path(), "0000ABCD.PKT"), "0000ABCD.PKT");
  dir.Write("0000abcd.pkt", "x");
  dir.Write("0000ABC1.PKT", "x");
  // The base already has eight characters, so the digit replaces the last one; AB below has room
  // and gets it appended.
  EXPECT_EQ(FreeName83(dir.path(), "0000ABCD.PKT"), "0000ABC2.PKT");
  dir.Write("AB.BAD", "x");
  EXPECT_EQ(FreeName83(dir.path(), "AB.BAD"), "AB1.BAD");
}

}  // namespace
}  // namespace gate

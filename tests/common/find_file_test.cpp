/*
 * A DOS style search, First with a folder and pattern and then Next until an empty name, is run
 * over real folders, and its pattern rule Matches83 over a table. The search holds its place
 * between calls, so the tests change the folder or start another search midway and look at what
 * Next still returns.
 */
#include "common/find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "tests/support/temp_dir.h"

namespace gate {
namespace {

using testing::TempDir;

TEST(Matches83, DosRules) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  } cases[] = {
      {"0000ABCD.MO0", "*.MO?", true},
      {"0000ABCD.MON", "*.MO?", true},
      {"0000ABCD.MO", "*.MO?", true},     // "?" matches no character at the end
      {"0000ABCD.M", "*.MO?", false},
      {"0000abcd.mo0", "*.MO?", true},    // letters without regard to case
      {"A.PKT", "*.PKT", true},
      {"A.PKTX", "*.PKT", false},         // not 8.3-shaped: never matched
      {"LONGNAME9.PKT", "*.PKT", false},
      {".HIDDEN.PKT", "*.PKT", false},
      {".PKT", "*.PKT", false},
      {"A.B.PKT", "*.PKT", false},
      {"ABC", "*.PKT", false},
      {"ABC", "*.*", true},
      {"PROFILE.3PR", "PROFILE.3PR", true},
      {"profile.3pr", "PROFILE.3PR", true},
      {"AB.PKT", "A?.PKT", true},
      {"A.PKT", "A?.PKT", true},          // trailing "?" of the base matches none
      {"ABC.PKT", "A?.PKT", false},
      {"0000 ;x.MO0", "*.MO?", true},     // blanks and shell characters are just characters
      {"X.SU9", "*.SU?", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Matches83(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

// The hidden file, the folder and the symbolic link would each be tempting by their .PKT ending,
// yet none is returned.
TEST(FindFile, OrdinaryFilesOnlyInDirectoryOrder) {
  TempDir dir;
  dir.Write("A.PKT", "a");
  dir.Write("B.PKT", "b");
  dir.Write(".Y.PKT", "hidden");
  dir.Write("NOTE.TXT", "other");
  std::filesystem::create_directory(dir / "X.PKT");
  std::filesystem::create_symlink(dir / "A.PKT", dir / "L.PKT");

  std::vector<std::string> expected;  // readdir order is the directory's order
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    std::string name = entry.path().filename().string();
    if (name == "A.PKT" || name == "B.PKT") expected.push_back(name);
  }
  FindFile search;
  std::vector<std::string> found;
  for (std::string name = search.First(dir / "*.PKT"); !name.empty(); name = search.Next()) {
    found.push_back(name);
  }
  EXPECT_EQ(found, expected);
  // Once at its end, the search stays there and goes on giving the empty name.
  EXPECT_EQ(search.Next(), "");
}

// Each file is deleted right after it is found and another is written, as a caller that uses up
// its files would do; all four must still come up.
TEST(FindFile, KeepsItsPlaceWhileTheHandlerDeletesAndRunsThings) {
  TempDir dir;
  for (const char* name : {"1.PKT", "2.PKT", "3.PKT", "4.PKT"}) dir.Write(name, "x");
  FindFile search;
  std::set<std::string> seen;
  for (std::string name = search.First(dir / "*.PKT"); !name.empty(); name = search.Next()) {
    seen.insert(name);
    unlink((dir / name).c_str());          // the handler deletes the file just found
    dir.Write("NEW.TXT", "made meanwhile");
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(FindFile, FileDeletedBeforeItsTurnIsNotReturned) {
  TempDir dir;
  dir.Write("1.PKT", "x");
  dir.Write("2.PKT", "x");
  FindFile search;
  std::string first = search.First(dir / "*.PKT");
  // Which file comes first depends on the directory, so the one not yet returned is picked for
  // deletion. Next must not hand out a name that is gone by the time it is asked.
  unlink((dir / (first == "1.PKT" ? "2.PKT" : "1.PKT")).c_str());
  EXPECT_EQ(search.Next(), "");
}

TEST(FindFile, NewPatternAbandonsTheOldSearch) {
  TempDir dir;
  dir.Write("1.PKT", "x");
  dir.Write("2.PKT", "x");
  dir.Write("A.MO0", "x");
  FindFile search;
  EXPECT_FALSE(search.First(dir / "*.PKT").empty());
  EXPECT_EQ(search.First(dir / "*.MO?"), "A.MO0");
  // Nothing is left over from the first search, though it had one more file to give.
  EXPECT_EQ(search.Next(), "");
}

TEST(FindFile, MissingDirectoryAndMalformedPatternYieldNothing) {
  TempDir dir;
  dir.Write("A.PKT", "x");
  FindFile search;
  EXPECT_EQ(search.First(dir / "nowhere/*.PKT"), "");
  // Two dots don't make an 8.3 pattern, so A.PKT isn't found by it, and Next after such a First is
  // empty too.
  EXPECT_EQ(search.First(dir / "*.P.KT"), "");
  EXPECT_EQ(search.Next(), "");
}

}  // namespace
}  // namespace gate

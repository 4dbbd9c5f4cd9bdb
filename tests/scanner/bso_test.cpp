// The uplink's files in a BinkleyTerm-style outbound as the scan changes
// them: the busy flag, taken over from a holder that is gone; the flow
// file, whose lines are the mailer's and are never changed, each new path
// on a line of its own.
#include "scanner/bso.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/recording_disk.h"
#include "tests/support/temp_dir.h"

namespace scan {
namespace {

using gate::testing::TempDir;

// The number of a process that has ended.
pid_t GoneProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

void Age(const std::string& path, std::time_t seconds) {
  const timespec times[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

struct FlagCase {
  const char* name;
  std::string content;
  std::time_t age;  // seconds
  bool stale;
  std::string why;  // in the line of a stale flag
};

TEST(BusyFlag, TakesAFlagWhoseHolderIsGoneAndLeavesOneInUse) {
  const std::string gone = std::to_string(GoneProcess());
  const std::string self = std::to_string(getpid());
  for (const FlagCase& c : {
           FlagCase{"ProcessGone", gone + "\n", 0, true, "names process " + gone + ", which is not running"},
           FlagCase{"BinkdsSpacedNumber", " " + gone + "\r\n", 60, true, "which is not running"},
           // A number this process has now is a reused one: not its flag.
           FlagCase{"OwnNumberReused", self + "\n", 0, true, "which is not running"},
           FlagCase{"ProcessRunning", "1\n", 11 * 3600, false, ""},
           FlagCase{"RunningButOlderThanBinkdAllows", "1\n", 13 * 3600, true, "13 hours old"},
           FlagCase{"AnotherProgramsFlag", "", 3600, false, ""},
           FlagCase{"AnotherProgramsOldFlag", "binkd", 12 * 3600 + 60, true, "12 hours old, older than the 12 hours"}}) {
    gate::testing::TempDir dir;
    const std::string flag = dir / "00fa0014.bsy";
    dir.Write("00fa0014.bsy", c.content);
    Age(flag, c.age);
    std::vector<std::string> removed;
    {
      BusyFlag busy;
      EXPECT_EQ(busy.Take(flag, time(nullptr), removed), c.stale ? 0 : EEXIST) << c.name;
      if (c.stale) {
        EXPECT_EQ(dir.Read("00fa0014.bsy"), self + "\n") << c.name;
        ASSERT_EQ(removed.size(), 1u) << c.name;
        EXPECT_NE(removed[0].find("removed the stale busy flag " + flag + ": "), std::string::npos) << removed[0];
        EXPECT_NE(removed[0].find(c.why), std::string::npos) << removed[0];
      } else {
        EXPECT_EQ(dir.Read("00fa0014.bsy"), c.content) << c.name;
        EXPECT_TRUE(removed.empty()) << c.name;
      }
    }
    // Given back when done; nothing else left beside.
    EXPECT_EQ(std::filesystem::exists(flag), !c.stale) << c.name;
    EXPECT_LE(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
  }
}

TEST(BusyFlag, NeverTakesAFolderOrAFifoForAStaleFlag) {
  gate::testing::TempDir dir;
  ASSERT_EQ(mkdir((dir / "00fa0014.bsy").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo((dir / "00fa0015.bsy").c_str(), 0644), 0);
  for (const char* name : {"00fa0014.bsy", "00fa0015.bsy"}) {
    Age(dir / name, 48 * 3600);
    std::vector<std::string> removed;
    BusyFlag busy;
    EXPECT_EQ(busy.Take(dir / name, time(nullptr), removed), EEXIST) << name;
    EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  }
}

// Every node's: another uplink's bundle may have a name of this one's.
TEST(ListedInFlowFiles, NamesWhatEveryFlowFileOfTheFolderListsWhateverItsMark) {
  gate::testing::TempDir dir;
  dir.Write("00fa0014.flo", "^/o/0000fff6.mo0\n#/o/0000fff6.mo1\r\n~/o/0000fff6.mo2\n\n/o/plain.txt");
  dir.Write("00fa0014.clo", "#0000FFF6.TU0\n");
  dir.Write("00fa0014.hlo", "^C:\\OUT\\0000fff6.we0\n");
  dir.Write("00fa0015.ILO", "#/o/0000fff7.mo0\n");
  dir.Write("00fa0014.bsy", "#/o/not-a-flow-file.mo0\n");
  dir.Write("notes.flo", "#/o/nor-this.mo0\n");
  EXPECT_EQ(ListedInFlowFiles(dir.path()),
            (std::set<std::string>{"0000FFF6.MO0", "0000FFF6.MO1", "0000FFF6.MO2", "PLAIN.TXT", "0000FFF6.TU0",
                                   "0000FFF6.WE0", "0000FFF7.MO0"}));
  ASSERT_EQ(mkfifo((dir / "00fa0014.dlo").c_str(), 0644), 0);
  EXPECT_EQ(ListedInFlowFiles(dir.path()), std::nullopt);  // not knowing, nothing is swept
}

TEST(AppendToFlow, PutsThePathOnALineOfItsOwnAndKeepsTheLinesThere) {
  for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
           {"", "#/o/b.mo1\n"},
           {"^/o/a.mo0\n", "^/o/a.mo0\n#/o/b.mo1\n"},
           // The last line lacks its end: it gets one, and stays as it was.
           {"^/o/a.mo0", "^/o/a.mo0\n#/o/b.mo1\n"},
           {"^/o/a.mo0\r\n~/o/c.mo2\r\n", "^/o/a.mo0\r\n~/o/c.mo2\r\n#/o/b.mo1\n"},
           {"^/o/a.mo0\r", "^/o/a.mo0\r\n#/o/b.mo1\n"}}) {
    TempDir dir;
    if (!before.empty()) dir.Write("00fa0014.flo", before);
    gate::testing::RecordingDisk disk;
    EXPECT_EQ(AppendToFlow(disk, dir / "00fa0014.flo", dir.path(), "#/o/b.mo1"), "") << before;
    EXPECT_EQ(dir.Read("00fa0014.flo"), after) << before;
    std::vector<std::string> ops = disk.Ops();
    std::sort(ops.begin(), ops.end());  // made side by side
    EXPECT_EQ(ops, (std::vector<std::string>{"sync " + (dir / "00fa0014.flo"), "syncdir " + dir.path()}));
  }
}

TEST(AppendToFlow, RefusesAFlowFileThatIsNoRegularFile) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "00fa0014.flo").c_str(), 0644), 0);
  gate::testing::RecordingDisk disk;
  EXPECT_EQ(AppendToFlow(disk, dir / "00fa0014.flo", dir.path(), "#/o/b.mo1"), "it is a FIFO");
}

TEST(AppendToFlow, TakesTheLineBackWhenItCannotBeSynced) {
  TempDir dir;
  dir.Write("00fa0014.flo", "^/o/a.mo0");
  gate::testing::RecordingDisk disk;
  disk.failures["syncdir " + dir.path()] = EIO;
  EXPECT_EQ(AppendToFlow(disk, dir / "00fa0014.flo", dir.path(), "#/o/b.mo1"), "Input/output error");
  EXPECT_EQ(dir.Read("00fa0014.flo"), "^/o/a.mo0");
}

}  // namespace
}  // namespace scan

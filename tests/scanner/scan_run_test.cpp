// A whole scan in-process, with the real archiver and a disk that records
// its syncs: what reaches the disk before what (the serials and their
// record, and the bundle, before the bundle has its name; the marks
// before the record lets their MSGIDs go), and marks a power cut took,
// whose messages the next scan sends again under the same MSGIDs.
#include "scanner/scan_run.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/hudson_builder.h"
#include "tests/support/recording_disk.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "scanner/exit_status.h"

namespace scan {
namespace {

namespace fs = std::filesystem;
using gate::testing::Block;
using gate::testing::Hdr;
using gate::testing::RecordingDisk;
using gate::testing::TempDir;

class ScanRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!gate::FindOnPath("zip") || !gate::FindOnPath("unzip")) GTEST_SKIP() << "zip is not installed";
    fs::create_directories(dir / "base");
    fs::create_directories(dir / "out");
    const std::vector<Hdr> headers{
        {1, 0, 1, 0x60, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:05"},
        {2, 1, 1, 0x60, 1, "DUETLINK", "DUETLINK", "MESSAGE", "03-14-94", "07:06"}};
    dir.Write("base/MSGINFO.BBS", gate::testing::MsgInfo(headers));
    dir.Write("base/MSGHDR.BBS", gate::testing::Headers(headers));
    dir.Write("base/MSGTXT.BBS", Block("First\r\n") + Block("Second\r\n"));
    std::string why;
    const auto parsed = ParseOptions({"--base", dir / "base", "--board", "1", "--area", "DUETLINK",
                                      "--address", "2:250/10", "--uplink", "2:250/20", "--folder",
                                      dir / "out"},
                                     why);
    ASSERT_TRUE(parsed) << why;
    options = *parsed;
  }

  int Scan(gate::DiskCommit& disk, std::chrono::milliseconds archiverTimeLimit = kArchiverTimeLimit) {
    gate::testing::FakeClock clock({2026, 12, 21, 1, 58, 38});
    gate::PosixCommandRunner runner;
    ScanRun run{.options = options,
                .log = gate::EventLog::Disabled(),
                .runner = runner,
                .clock = clock,
                .disk = disk,
                .now = std::time(nullptr),
                .archiverTimeLimit = archiverTimeLimit};
    return RunScan(run);
  }

  // The bundles in the folder, beside the serial file.
  std::vector<std::string> Bundles() {
    std::vector<std::string> bundles;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      if (entry.path().filename() != "gatescan.serial") bundles.push_back(entry.path().string());
    }
    return bundles;
  }

  // The MSGIDs of the packet in each bundle of the folder, by bundle.
  std::vector<std::vector<std::string>> MsgidsOfBundles() {
    std::vector<std::string> bundles;
    for (const std::string& bundle : Bundles()) bundles.push_back(bundle);
    std::sort(bundles.begin(), bundles.end());
    std::vector<std::vector<std::string>> msgids;
    for (const std::string& bundle : bundles) {
      TempDir unpacked;
      const std::string command = "cd " + unpacked.path() + " && unzip -qq " + bundle;
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
      std::vector<std::string> found;
      for (const auto& entry : fs::directory_iterator(unpacked.path())) {
        const std::string packet = unpacked.Read(entry.path().filename().string());
        const std::regex msgid("\x01MSGID: 2:250/10 [0-9a-f]{8}");
        for (auto it = std::sregex_iterator(packet.begin(), packet.end(), msgid); it != std::sregex_iterator(); ++it) {
          found.push_back(it->str());
        }
      }
      msgids.push_back(found);
    }
    return msgids;
  }

  // One more message waiting, after the two.
  void Post() {
    std::string info = dir.Read("base/MSGINFO.BBS");
    info[2] = info[4] = info[6] = 3;
    dir.Write("base/MSGINFO.BBS", info);
    dir.Write("base/MSGHDR.BBS", dir.Read("base/MSGHDR.BBS") +
                                     gate::testing::Header({3, 2, 1, 0x60, 1, "DUETLINK", "DUETLINK",
                                                            "PROFILE", "03-14-94", "07:07"}));
    dir.Write("base/MSGTXT.BBS", dir.Read("base/MSGTXT.BBS") + Block("Third\r\n"));
  }

  std::string Attributes() {
    const std::string hdr = dir.Read("base/MSGHDR.BBS");
    return {hdr[24], hdr[187 + 24]};
  }

  TempDir dir;
  Options options;
};

// Where in the ops recorded the first op like op stands.
ptrdiff_t At(const std::vector<std::string>& ops, const std::string& op) {
  const std::regex like(op);
  const auto found = std::find_if(ops.begin(), ops.end(), [&](const std::string& o) { return std::regex_match(o, like); });
  EXPECT_NE(found, ops.end()) << "no " << op;
  return found - ops.begin();
}

TEST_F(ScanRunTest, PutsTheSerialsAndTheBundleOnDiskBeforeTheBundleIsNamed) {
  RecordingDisk disk;
  ASSERT_EQ(Scan(disk), kExitDone);
  const std::vector<std::string> ops = disk.Ops();
  const auto record = At(ops, "sync .*/base/gatescan\\.msgids\\.new");
  const auto baseFolder = At(ops, "syncdir .*/base");
  const auto bundle = At(ops, "sync .*/out/\\.gatescan\\.[^/]*/0000FFF6\\.[A-Z]{2}0");
  // The bundle's name last (the serial file, made in the same folder,
  // has its name synced before).
  const auto named = static_cast<ptrdiff_t>(ops.size()) - 1;
  EXPECT_TRUE(std::regex_match(ops.back(), std::regex("syncdir .*/out"))) << ops.back();
  EXPECT_LT(record, baseFolder);
  EXPECT_LT(std::max(baseFolder, bundle), named);
  EXPECT_EQ(Attributes(), "\x40\x40");

  // The marks are made durable by the next scan, before the record lets
  // their MSGIDs go.
  Post();
  RecordingDisk next;
  ASSERT_EQ(Scan(next), kExitDone);
  const std::vector<std::string> nextOps = next.Ops();
  EXPECT_LT(At(nextOps, "sync .*/base/MSGHDR\\.BBS"), At(nextOps, "syncdir .*/base"));
}

// The serial file, which other bases share, is synced itself (their scans
// do not read this base's record), and the folder of a file just made.
TEST_F(ScanRunTest, SyncsTheSerialFileBeforeTheBundleIsNamed) {
  fs::create_directories(dir / "shared");
  options.serialFile = dir / "shared/node.serial";
  for (const bool made : {true, false}) {
    RecordingDisk disk;
    ASSERT_EQ(Scan(disk), kExitDone);
    const std::vector<std::string> ops = disk.Ops();
    const auto serial = At(ops, "sync .*/shared/node\\.serial");
    const auto named = At(ops, "syncdir .*/out");
    EXPECT_LT(serial, named);
    const bool folderSynced = std::count(ops.begin(), ops.end(), "syncdir " + (dir / "shared")) == 1;
    EXPECT_EQ(folderSynced, made);
    if (made) {
      EXPECT_LT(At(ops, "syncdir .*/shared"), named);
    }
    Post();
  }
}

// The marks a power cut took: the next scan sends the messages again under
// the same MSGIDs, so the uplink's dupe check takes the copy for one, in a
// packet of another name.
TEST_F(ScanRunTest, SendsAMessageAgainUnderItsFirstMsgid) {
  RecordingDisk disk;
  ASSERT_EQ(Scan(disk), kExitDone);
  ASSERT_EQ(Attributes(), "\x40\x40");
  std::string hdr = dir.Read("base/MSGHDR.BBS");
  hdr[24] = hdr[187 + 24] = '\x60';
  dir.Write("base/MSGHDR.BBS", hdr);

  ASSERT_EQ(Scan(disk), kExitDone);
  EXPECT_EQ(Attributes(), "\x40\x40");
  const auto msgids = MsgidsOfBundles();
  ASSERT_EQ(msgids.size(), 2u);
  ASSERT_EQ(msgids[0].size(), 2u);
  EXPECT_EQ(msgids[1], msgids[0]);
  EXPECT_EQ(std::set<std::string>(msgids[0].begin(), msgids[0].end()).size(), 2u);
  TempDir a, b;
  std::vector<std::string> bundles;
  for (const std::string& bundle : Bundles()) bundles.push_back(bundle);
  ASSERT_EQ(bundles.size(), 2u);
  const std::string listed = "unzip -Z1 " + bundles[0] + " > " + (a / "l") + " && unzip -Z1 " + bundles[1] +
                             " > " + (b / "l");
  ASSERT_EQ(std::system(listed.c_str()), 0);
  EXPECT_NE(a.Read("l"), b.Read("l"));
}

// A txgate killed mid-batch leaves its batch record: the next txgate may
// undo those postings and post them again, so the scan sends nothing and
// marks nothing until the record is gone.
TEST_F(ScanRunTest, LeavesABaseWithAnUnfinishedBatchUntouched) {
  dir.Write("base/msgundo.$$$", "HUDBATCH");
  RecordingDisk disk;
  EXPECT_EQ(Scan(disk), kExitFailed);
  EXPECT_EQ(Attributes(), "\x60\x60");
  EXPECT_TRUE(fs::is_empty(dir / "out"));

  fs::remove(dir / "base/msgundo.$$$");
  EXPECT_EQ(Scan(disk), kExitDone);
  EXPECT_EQ(Attributes(), "\x40\x40");
}

// A record of MSGIDs of a version this gatescan does not know: nothing is
// sent or marked, the record stays as it is, as for one that cannot be
// read; a record written before the version line is read and gets it.
TEST_F(ScanRunTest, SendsNothingWithARecordOfAVersionItDoesNotKnow) {
  dir.Write("base/gatescan.msgids", "gatescan-msgids 2\nhighest 6b28e12a\n");
  RecordingDisk disk;
  EXPECT_EQ(Scan(disk), kExitFailed);
  EXPECT_EQ(Attributes(), "\x60\x60");
  EXPECT_TRUE(Bundles().empty());
  EXPECT_EQ(dir.Read("base/gatescan.msgids"), "gatescan-msgids 2\nhighest 6b28e12a\n");

  dir.Write("base/gatescan.msgids", "highest 7000000a\n");
  EXPECT_EQ(Scan(disk), kExitDone);
  EXPECT_EQ(Attributes(), "\x40\x40");
  EXPECT_TRUE(dir.Read("base/gatescan.msgids").starts_with("gatescan-msgids 1\nhighest 7000000c\n"))
      << dir.Read("base/gatescan.msgids");
}

// An archiver that hangs is stopped at its time limit: nothing is sent or
// marked, and nothing of it is left in the folder. (Left to go on, this
// one would pack the bundle after half a minute.)
TEST_F(ScanRunTest, StopsAnArchiverThatDoesNotEndAndSendsNothing) {
  TempDir bin;
  bin.Write("zip", "#!/bin/sh\nsleep 30\nexec " + *gate::FindOnPath("zip") + " \"$@\"\n");
  ASSERT_EQ(chmod((bin / "zip").c_str(), 0755), 0);
  gate::testing::ScopedPath path(bin.path() + ":" + std::getenv("PATH"));
  RecordingDisk disk;
  EXPECT_EQ(Scan(disk, std::chrono::milliseconds(200)), kExitFailed);
  EXPECT_EQ(Attributes(), "\x60\x60");
  EXPECT_TRUE(Bundles().empty());
}

// A BBS holding byte 406 of MSGINFO.BBS (the POSIX byte lock a DOS-era
// message-base library takes to add or change a message) all the wait:
// the scan marks nothing moved and says so; let go, the next scan marks.
TEST_F(ScanRunTest, MarksNothingWhileABbsHoldsTheBaseByte) {
  // The BBS is a process of its own: a POSIX lock of this one would go
  // with the first descriptor of the file the scan closes.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t bbs = ::fork();
  ASSERT_GE(bbs, 0);
  if (bbs == 0) {
    const int fd = ::open((dir / "base/MSGINFO.BBS").c_str(), O_RDWR);
    struct flock byte {};
    byte.l_type = F_WRLCK;
    byte.l_whence = SEEK_SET;
    byte.l_start = 406;
    byte.l_len = 1;
    const char held = fd >= 0 && ::fcntl(fd, F_SETLK, &byte) == 0 ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ASSERT_EQ(held, 'y');
  RecordingDisk disk;
  EXPECT_EQ(Scan(disk), kExitFailed);
  EXPECT_EQ(Attributes(), "\x60\x60");
  ::kill(bbs, SIGKILL);
  ::waitpid(bbs, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  EXPECT_EQ(Scan(disk), kExitDone);
  EXPECT_EQ(Attributes(), "\x40\x40");
}

}  // namespace
}  // namespace scan

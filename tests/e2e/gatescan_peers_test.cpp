// gatescan with its real peers: a node (2:250/10) whose scans put bundles
// into binkd's outbound, binkd sending them to an uplink (2:250/20), and
// crashmail there tossing them with its dupe check by MSGID. Whatever
// happens to a scan (killed at the moment its bundle is made, named,
// listed, or its messages marked; killed at random; its serial file lost;
// a day of scans; a flow file someone left without its last line end),
// every message reaches the uplink's echo exactly once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/hudson_builder.h"
#include "tests/support/le_bytes.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/node_peers.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::WriteFile;
using gate::testing::Le16;
using namespace std::chrono_literals;

bool HavePeers(std::string& missing, bool withStrace = false) {
  if (e2e::BinkdProgram().empty()) missing += " binkd";
  for (const char* p : {"zip", "unzip", "crashmail"}) {
    if (!e2e::HaveProgram(p)) missing += std::string(" ") + p;
  }
  if (withStrace && !e2e::HaveProgram("strace")) missing += " strace";
  return missing.empty();
}

class GatescanPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string missing;
    if (!HavePeers(missing, true)) GTEST_SKIP() << "not installed:" << missing;
    fs::create_directories(node + "/base");
    const e2e::BinkdNode self{node, "2:250/10", e2e::FreePort()};
    const e2e::BinkdNode up{uplink.dir, "2:250/20", e2e::FreePort()};
    e2e::WriteBinkdConfig(node + "/binkd.conf", self, {up}, "PASSWORD");
    e2e::WriteBinkdConfig(uplink.dir + "/binkd.conf", up, {self}, "PASSWORD");
    e2e::WriteCrashmailPrefs(uplink);
    server = e2e::StartBinkdServer(uplink.dir + "/binkd.conf", uplink.dir + "/binkd.log");
    Post(0);
  }
  void TearDown() override { server.reset(); }

  // Posts count new messages to board 1, unmoved, as txgate would: each
  // with a text of its own in a block after the others.
  void Post(int count) {
    std::vector<std::string> texts;
    for (int i = 1; i <= count; ++i) texts.push_back("Message " + std::to_string(posted + i) + " of the test\r\n");
    Post(texts);
  }
  // The same with these texts, each in as many blocks as it fills.
  void Post(const std::vector<std::string>& texts) {
    std::ofstream hdr(node + "/base/MSGHDR.BBS", std::ios::binary | std::ios::app);
    std::ofstream txt(node + "/base/MSGTXT.BBS", std::ios::binary | std::ios::app);
    for (const std::string& text : texts) {
      ++posted;
      const unsigned count = static_cast<unsigned>(std::max<size_t>(1, (text.size() + 254) / 255));
      hdr << gate::testing::Header({posted, blocks, count, 0x60, 1, "DUETLINK", "DUETLINK",
                                    "PROFILE", "03-14-94", "07:05"});
      for (unsigned b = 0; b < count; ++b) txt << gate::testing::Block(text.substr(b * 255, 255));
      blocks += count;
    }
    std::string info = Le16(1) + Le16(posted) + Le16(posted) + Le16(posted);
    info.resize(406, '\0');
    hdr.close();
    txt.close();
    WriteFile(node + "/base/MSGINFO.BBS", info);
  }

  std::vector<std::string> ScanArgs() const {
    return {GATESCAN, "--base", node + "/base", "--board", "1", "--area", "DUETLINK",
            "--address", "2:250/10", "--uplink", "2:250/20", "--outbound", node + "/outbound",
            "--log", node + "/scan.log"};
  }
  e2e::Ran Scan() { return e2e::RunProgram(ScanArgs(), node); }

  // binkd calls the uplink once and sends what the flow file lists:
  // whether it sent it all. While a busy flag stands, even one a killed
  // scan left, it does not call.
  bool Deliver() {
    e2e::RunBounded({e2e::BinkdProgram(), "-p", "-P", "2:250/20@fidonet", node + "/binkd.conf"}, node,
                    node + "/binkd.out", 60s);
    return !fs::exists(node + "/outbound/00fa0014.flo");
  }

  // Every message posted once in the uplink's echo, none of them bad: a
  // copy that came is only ever a dupe by its MSGID. The dupes tossed.
  int ExpectEachMessageTossedOnce() {
    const e2e::Tossed tossed = e2e::CrashmailToss(uplink);
    EXPECT_EQ(tossed.status, 0) << tossed.log;
    EXPECT_EQ(tossed.imported, static_cast<int>(posted)) << tossed.log;
    EXPECT_EQ(tossed.bad, 0) << tossed.log;
    return tossed.dupes;
  }

  std::string ScanLog() const { return fs::exists(node + "/scan.log") ? ReadFile(node + "/scan.log") : ""; }

  gate::testing::TempDir scratch;
  const std::string node = scratch / "node";
  const e2e::CrashmailNode uplink{scratch / "uplink", "2:250/20", {"2:250/10"}};
  std::unique_ptr<e2e::Daemon> server;
  unsigned posted = 0, blocks = 0;
};

struct KillPoint {
  const char* name;
  // strace's -P and -e inject: the system call the scan is killed on.
  std::vector<std::string> inject;
  const char* rerunSays;  // in the log of the scan after it
  int dupes;              // the copies the uplink's dupe check removes
  bool leavesFlag = true;  // the killed scan still held the busy flag
};

void PrintTo(const KillPoint& k, std::ostream* os) { *os << k.name; }

class GatescanKilled : public GatescanPeers, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(GatescanKilled, EachMessageReachesTheUplinkOnce) {
  const KillPoint& k = GetParam();
  Post(3);
  // The scan alone: its archiver runs untouched.
  std::vector<std::string> argv{"strace", "-qq", "-o", "/dev/null"};
  for (const std::string& word : k.inject) {
    argv.push_back(std::regex_replace(word, std::regex("@NODE@"), node));
  }
  const std::vector<std::string> scan = ScanArgs();
  argv.insert(argv.end(), scan.begin(), scan.end());
  const e2e::Ran killed = e2e::RunProgram(argv, node);
  ASSERT_EQ(killed.status, -1) << "not killed: " << killed.output;
  // An hour on: a bundle no flow file lists is then a leftover, not one a
  // scan at work is about to list.
  for (const std::string& name : e2e::ListDir(node + "/outbound")) {
    if (name.starts_with("0000fff6.")) {
      fs::last_write_time(node + "/outbound/" + name, fs::file_time_type::clock::now() - 2h);
    }
  }

  Post(2);
  const e2e::Ran rerun = Scan();
  ASSERT_EQ(rerun.status, 0) << rerun.output;
  const std::string log = ScanLog();
  EXPECT_NE(log.find(k.rerunSays), std::string::npos) << log;
  // The killed scan's busy flag named a process that is gone.
  EXPECT_EQ(log.find("removed the stale busy flag " + node + "/outbound/00fa0014.bsy: it names process") !=
                std::string::npos,
            k.leavesFlag)
      << log;
  ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
  EXPECT_EQ(ExpectEachMessageTossedOnce(), k.dupes);
}

INSTANTIATE_TEST_SUITE_P(
    Points, GatescanKilled,
    ::testing::Values(
        // The bundle is made and synced in its staging folder, not named.
        KillPoint{"BundleMade", {"-e", "inject=link:signal=SIGKILL"},
                  ", left by a scan that did not end", 0},
        // Named in the outbound, not listed: killed as it opens the flow
        // file, which is not there yet.
        KillPoint{"BundleNamed",
                  {"-P", "@NODE@/outbound/00fa0014.flo", "-e", "inject=openat:signal=SIGKILL"},
                  "no flow file lists it", 0},
        // Listed, the messages not yet marked: binkd sends the bundle, and
        // the next scan sends the messages again under the same MSGIDs.
        KillPoint{"FlowLineWritten",
                  {"-P", "@NODE@/outbound/00fa0014.flo", "-e", "inject=fsync:signal=SIGKILL"},
                  "3 messages go again under the MSGID first sent with", 3},
        // Listed and synced, the messages not marked.
        KillPoint{"BeforeTheMarks",
                  {"-P", "@NODE@/base/MSGHDR.BBS", "-e", "inject=pwrite64:signal=SIGKILL"},
                  "3 messages go again under the MSGID first sent with", 3},
        // Everything done, the marks not yet on disk.
        KillPoint{"AtTheEnd", {"-e", "inject=exit_group:signal=SIGKILL"}, "bundle ", 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Killed at each call that makes the uplink's busy flag: the flag is
// there with the scan's process number, or not at all, so the next scan
// goes on (and takes a flag left over for stale) and binkd calls.
struct FlagKill {
  const char* name;
  std::vector<std::string> inject;  // strace's, as KillPoint's
  const char* killedCall;           // the call strace's log shows last
  bool leavesFlag;
};

void PrintTo(const FlagKill& k, std::ostream* os) { *os << k.name; }

class GatescanKilledTakingTheFlag : public GatescanPeers, public ::testing::WithParamInterface<FlagKill> {};

TEST_P(GatescanKilledTakingTheFlag, LeavesNoFlagWithoutItsProcessNumber) {
  const FlagKill& k = GetParam();
  Post(2);
  const std::string trace = node + "/strace.log";
  std::vector<std::string> argv{"strace", "-q", "-y", "-o", trace};
  for (const std::string& word : k.inject) {
    argv.push_back(std::regex_replace(word, std::regex("@NODE@"), node));
  }
  const std::vector<std::string> scan = ScanArgs();
  argv.insert(argv.end(), scan.begin(), scan.end());
  const e2e::Ran killed = e2e::RunProgram(argv, node);
  ASSERT_EQ(killed.status, -1) << "not killed: " << killed.output;
  // The call the scan was killed on: the one before strace's last line.
  const std::string calls = ReadFile(trace);
  const size_t end = calls.rfind("+++ killed by SIGKILL");
  ASSERT_NE(end, std::string::npos) << calls;
  const size_t start = calls.rfind('\n', end - 2) + 1;
  EXPECT_TRUE(std::regex_search(calls.substr(start, end - start), std::regex(k.killedCall)))
      << calls.substr(start, end - start);
  const std::string flag = node + "/outbound/00fa0014.bsy";
  if (k.leavesFlag) {
    EXPECT_TRUE(std::regex_match(ReadFile(flag), std::regex("[0-9]+\n")));
  } else {
    EXPECT_FALSE(fs::exists(flag));
  }
  // Nothing else of the flag's making: no file under another name.
  for (const std::string& name : e2e::ListDir(node + "/outbound")) {
    EXPECT_TRUE(name == "00fa0014.bsy" || !name.starts_with("00fa0014.b")) << name;
  }

  Post(1);
  const e2e::Ran rerun = Scan();
  ASSERT_EQ(rerun.status, 0) << rerun.output;
  EXPECT_EQ(ScanLog().find("removed the stale busy flag") != std::string::npos, k.leavesFlag) << ScanLog();
  ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
  EXPECT_EQ(ExpectEachMessageTossedOnce(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, GatescanKilledTakingTheFlag,
    ::testing::Values(
        // The uplink's folder is opened once before, to look for staging
        // folders left behind.
        FlagKill{"FileMade", {"-P", "@NODE@/outbound", "-e", "inject=openat:signal=SIGKILL:when=2"},
                 "O_TMPFILE", false},
        FlagKill{"NumberWritten", {"-e", "inject=pwrite64:signal=SIGKILL:when=1"}, "^pwrite64\\(\\d+<[^>]*/outbound/", false},
        FlagKill{"NumberSynced", {"-e", "inject=fsync:signal=SIGKILL:when=1"}, "^fsync\\(\\d+<[^>]*/outbound/", false},
        FlagKill{"Linked", {"-P", "@NODE@/outbound/00fa0014.bsy", "-e", "inject=linkat:signal=SIGKILL"},
                 "^linkat\\(.*/outbound/00fa0014\\.bsy", false},
        // Taken: killed as the flag is given back, the bundle sent.
        FlagKill{"Given", {"-P", "@NODE@/outbound/00fa0014.bsy", "-e", "inject=unlink:signal=SIGKILL"},
                 "^unlink\\(.*/outbound/00fa0014\\.bsy", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Killed at any moment, again and again, with binkd calling now and then.
// The moment is drawn once the child runs gatescan: a kill between its
// fork and its exec would count as a scan killed at work.
TEST_F(GatescanPeers, EachMessageReachesTheUplinkOnceThroughRandomKills) {
  std::mt19937 random(20261221);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const fs::path gatescan = fs::canonical(GATESCAN);
  int killedAtWork = 0;
  for (int round = 0; round < 12; ++round) {
    Post(2);
    const pid_t pid = e2e::StartProgram(ScanArgs(), node, devNull);
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    std::error_code error;
    for (siginfo_t ended{}; fs::read_symlink(exe, error) != gatescan;) {
      if (waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid) break;
      sched_yield();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killedAtWork;
    if (round % 4 == 3) Deliver();
  }
  close(devNull);
  const e2e::Ran last = Scan();
  ASSERT_TRUE(last.status == 0) << last.output;
  ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
  EXPECT_GT(killedAtWork, 0);
  ExpectEachMessageTossedOnce();
}

// A scan of 3,000 runs its serials past the clock; the next, the same
// second or so, after the serial file (or all the scan kept) was lost,
// must give none of them again, or crashmail drops its messages as dupes.
TEST_F(GatescanPeers, ALostSerialFileGivesNoMsgidAgain) {
  for (const std::vector<const char*>& lost : std::vector<std::vector<const char*>>{
           {"outbound/gatescan.serial"}, {"outbound/gatescan.serial", "base/gatescan.msgids"}}) {
    Post(lost.size() == 1 ? 3000 : 5);
    ASSERT_EQ(Scan().status, 0);
    for (const char* file : lost) ASSERT_TRUE(fs::remove(node + "/" + file)) << file;
    Post(3);
    const e2e::Ran again = Scan();
    ASSERT_EQ(again.status, 0) << again.output;
    ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
  }
  ExpectEachMessageTossedOnce();
  EXPECT_NE(ScanLog().find("gatescan.serial was missing or empty"), std::string::npos);
}

// A day of scans with binkd sending in between: every bundle gets a name
// of its own, the uplink still holding the ones before, and the eleventh
// and twelfth go on with letters.
TEST_F(GatescanPeers, TwelveScansInADayGetTwelveNames) {
  std::vector<std::string> arrived;
  for (int scan = 0; scan < 12; ++scan) {
    Post(1);
    const e2e::Ran ran = Scan();
    ASSERT_EQ(ran.status, 0) << ran.output;
    ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
    for (const std::string& name : e2e::ListDir(uplink.dir + "/inbound")) {
      if (std::find(arrived.begin(), arrived.end(), name) == arrived.end()) arrived.push_back(name);
    }
    ASSERT_EQ(arrived.size(), static_cast<size_t>(scan + 1)) << ReadFile(uplink.dir + "/binkd.log");
  }
  const std::string day = arrived[0].substr(9, 2);
  for (size_t i = 0; i < arrived.size(); ++i) {
    EXPECT_EQ(arrived[i], "0000fff6." + day + "0123456789ab"[i]) << i;
    // Emptied once sent, its name still taken at the node.
    EXPECT_EQ(fs::file_size(node + "/outbound/" + arrived[i]), 0u);
  }
  ExpectEachMessageTossedOnce();
}

// The node's own crashmail TOSS removes the bundles binkd emptied: the
// day's names are gatescan's record, not the files, so no name comes
// again and the uplink's binkd finds every bundle new.
TEST_F(GatescanPeers, BundleNamesComeOnceADayThoughTheNodesTosserRemovesTheEmptied) {
  const e2e::CrashmailNode tosser{node, "2:250/10", {"2:250/20"}};
  e2e::WriteCrashmailPrefs(tosser);
  std::vector<std::string> arrived;
  for (int scan = 0; scan < 3; ++scan) {
    Post(1);
    ASSERT_EQ(Scan().status, 0);
    ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
    const e2e::Tossed tossed = e2e::CrashmailToss(tosser);
    ASSERT_EQ(tossed.status, 0) << tossed.log;
    ASSERT_NE(tossed.log.find("Deleting zero length bundle"), std::string::npos) << tossed.log;
  }
  const std::vector<std::string> names = e2e::ListDir(uplink.dir + "/inbound");
  ASSERT_EQ(names.size(), 3u) << ReadFile(uplink.dir + "/binkd.log");
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], "0000fff6." + names[0].substr(9, 2) + "012"[i]) << i;
  }
  EXPECT_EQ(ReadFile(uplink.dir + "/binkd.log").find("exists"), std::string::npos)
      << ReadFile(uplink.dir + "/binkd.log");
  ExpectEachMessageTossedOnce();
}

// Someone left the flow file's last line without its end: binkd still
// sends both what it listed and the bundle.
TEST_F(GatescanPeers, AFlowFileWithoutItsLastLineEndStillSendsBoth) {
  fs::create_directories(node + "/outbound");
  WriteFile(node + "/outbound/notes.txt", "for the uplink");
  WriteFile(node + "/outbound/00fa0014.flo", node + "/outbound/notes.txt");
  Post(1);
  ASSERT_EQ(Scan().status, 0);
  ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
  const std::vector<std::string> names = e2e::ListDir(uplink.dir + "/inbound");
  ASSERT_EQ(names.size(), 2u) << ReadFile(node + "/binkd.log");
  EXPECT_EQ(names[1], "notes.txt");
  EXPECT_TRUE(std::regex_match(names[0], std::regex("0000fff6\\.(mo|tu|we|th|fr|sa|su)0"))) << names[0];
  ExpectEachMessageTossedOnce();
}

// Two bases under one address, scanned at the same time into one outbound
// with their default settings: their MSGIDs never meet, so the uplink's
// dupe check drops none of the 40 messages. A scan that finds the other's
// busy flag ends 3 and goes again.
TEST_F(GatescanPeers, TwoBasesUnderOneAddressGiveNoMsgidTwice) {
  Post(20);
  fs::create_directories(node + "/base2");
  std::vector<gate::testing::Hdr> headers;
  std::string texts;
  for (unsigned i = 1; i <= 20; ++i) {
    headers.push_back({i, i - 1, 1, 0x60, 1, "DUETLINK", "DUETLINK", "MESSAGE", "03-14-94", "07:05"});
    texts += gate::testing::Block("Message " + std::to_string(i) + " of the second base\r\n");
  }
  WriteFile(node + "/base2/MSGINFO.BBS", gate::testing::MsgInfo(headers));
  WriteFile(node + "/base2/MSGHDR.BBS", gate::testing::Headers(headers));
  WriteFile(node + "/base2/MSGTXT.BBS", texts);
  posted += 20;
  std::vector<std::string> second = ScanArgs();
  second[2] = node + "/base2";

  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<std::vector<std::string>> waiting{ScanArgs(), second};
  for (int round = 0; round < 5 && !waiting.empty(); ++round) {
    std::vector<pid_t> pids;
    for (const auto& args : waiting) pids.push_back(e2e::StartProgram(args, node, devNull));
    std::vector<std::vector<std::string>> busy;
    for (size_t i = 0; i < pids.size(); ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      ASSERT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3) << WEXITSTATUS(status) << ScanLog();
      if (WEXITSTATUS(status) == 3) busy.push_back(waiting[i]);
    }
    waiting = busy;
  }
  close(devNull);
  ASSERT_TRUE(waiting.empty()) << ScanLog();
  ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
  EXPECT_EQ(ExpectEachMessageTossedOnce(), 0);
}

// A text's own lines stay text: the uplink's crashmail drops none of the
// messages as a dupe of another (two texts holding the same MSGID line),
// strips none of their lines (a member's SEEN-BY line), and takes the
// MSGID a text carries at its head for the message's; LF line ends and NUL
// bytes arrive as CR line ends and nothing.
TEST_F(GatescanPeers, ATextsOwnLinesReachTheUplinkAsText) {
  const std::string controls = "Hello\r\nSEEN-BY: 250/20\r\n\x01PATH: 250/20\r\nAREA:OTHER\r\n--- not the end\r\n"
                               " * Origin: somewhere (1:1/1)\r\nBye\r\n";
  Post({controls, "First\r\n\x01MSGID: 2:250/10 12345678\r\n", "Second\r\n\x01MSGID: 2:250/10 12345678\r\n",
        "\x01MSGID: 2:250/10 0badcafe\r\nHer own\r\n", std::string("Line one\nLine\0 two\n", 19)});
  ASSERT_EQ(Scan().status, 0);
  EXPECT_NE(ScanLog().find("message 5 (header 5): its text holds 1 NUL byte, left out of the packet"),
            std::string::npos)
      << ScanLog();
  EXPECT_NE(ScanLog().find("message 4 (PROFILE) exported, MSGID 2:250/10 0badcafe"), std::string::npos)
      << ScanLog();
  ASSERT_TRUE(Deliver()) << ReadFile(node + "/binkd.log");
  EXPECT_EQ(ExpectEachMessageTossedOnce(), 0);
  // The echo's texts (JAM keeps the kludges, SEEN-BY and PATH apart).
  const std::string texts = ReadFile(uplink.dir + "/msg/DUETLINK.jdt");
  for (const std::string line :
       {"Hello\rSEEN+BY: 250/20\r@PATH: 250/20\rAREA+OTHER\r-+- not the end\r + Origin: somewhere (1:1/1)\rBye\r",
        "First\r@MSGID: 2:250/10 12345678\r", "Second\r@MSGID: 2:250/10 12345678\r", "Her own\r",
        "Line one\rLine two\r"}) {
    EXPECT_NE(texts.find(line), std::string::npos) << line << " not in\n" << texts;
  }
  EXPECT_NE(ReadFile(uplink.dir + "/msg/DUETLINK.jhr").find("2:250/10 0badcafe"), std::string::npos);
}

// A point sends its boss a type 2+ packet, which names the point: the
// boss's crashmail imports the messages instead of filing them as bad.
TEST(GatescanPoint, ABossRunningCrashmailImportsItsPointsMessages) {
  std::string missing;
  for (const char* p : {"zip", "unzip", "crashmail"}) {
    if (!e2e::HaveProgram(p)) missing += std::string(" ") + p;
  }
  if (!missing.empty()) GTEST_SKIP() << "not installed:" << missing;
  gate::testing::TempDir scratch;
  const e2e::CrashmailNode boss{scratch / "boss", "2:250/10", {"2:250/10.5"}};
  e2e::WriteCrashmailPrefs(boss);
  fs::create_directories(scratch / "base");
  const std::vector<gate::testing::Hdr> headers{
      {1, 0, 1, 0x60, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:05"},
      {2, 1, 1, 0x60, 1, "DUETLINK", "DUETLINK", "MESSAGE", "03-14-94", "07:06"}};
  WriteFile(scratch / "base/MSGINFO.BBS", gate::testing::MsgInfo(headers));
  WriteFile(scratch / "base/MSGHDR.BBS", gate::testing::Headers(headers));
  WriteFile(scratch / "base/MSGTXT.BBS", gate::testing::Block("One\r\n") + gate::testing::Block("Two\r\n"));
  const e2e::Ran ran = e2e::RunProgram({GATESCAN, "--base", "base", "--board", "1", "--area", "DUETLINK",
                                        "--address", "2:250/10.5", "--uplink", "2:250/10", "--folder",
                                        boss.dir + "/inbound"},
                                       scratch.path());
  ASSERT_EQ(ran.status, 0) << ran.output;
  const e2e::Tossed tossed = e2e::CrashmailToss(boss);
  ASSERT_EQ(tossed.status, 0) << tossed.log;
  EXPECT_EQ(tossed.imported, 2) << tossed.log;
  EXPECT_EQ(tossed.bad, 0) << tossed.log;
  EXPECT_NE(tossed.log.find("from 2:250/10.5"), std::string::npos) << tossed.log;
}

}  // namespace

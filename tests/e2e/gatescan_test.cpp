// gatescan on a Hudson base built byte by byte here: which messages it
// exports, the packet it packs (read back field by field from FTS-0001),
// where the bundle goes, the MSGID serials it never gives twice, the flags
// it clears, and what it leaves alone when something fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/hudson_builder.h"
#include "tests/support/le_bytes.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/fts_packet.h"
#include "tests/e2e/node_peers.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;
using e2e::WriteFile;
using gate::testing::Block;
using gate::testing::Hdr;
using gate::testing::Le16;
using namespace std::chrono_literals;

// In order: number, first text block, count of blocks, attribute byte, board, recipient, sender,
// subject, date and time. Bit 0x20 of the attribute marks a message still to be exported, and a
// scan that sends it turns 0x60 into 0x40.
const Hdr kProfile{1, 0, 2, 0x60, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:05"};
const Hdr kMoved{2, 0, 1, 0x40, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:06"};
const Hdr kOtherBoard{3, 0, 1, 0x60, 2, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:07"};
// Bit 0x01 marks it deleted, which keeps it from export although 0x20 is still set.
const Hdr kDeleted{4, 0, 1, 0x61, 1, "DUETLINK", "DUETLINK", "PROFILE", "03-14-94", "07:08"};
// A recipient length byte of 255 is cut to the 35 characters of its field.
const Hdr kPrivate{5, 2, 1, 0x68, 1, "KIM", "ROBIN", "Hi", "12-31-99", "23:59", 255};
// Ten full blocks: a packet of some kilobytes.
const Hdr kLong{6, 3, 10, 0x60, 1, "DUETLINK", "DUETLINK", "MESSAGE", "03-14-94", "07:09"};

// Gives each test a scratch folder with an empty base and out. WriteBase lays down the message
// base, Scan runs gatescan with the scratch folder as its working directory, which is why options
// can name base and out without a path, and Attributes and PacketIn read the results back.
class Gatescan : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch / "base");
    fs::create_directories(scratch / "out");
  }
  // Replaces the three files of the base but leaves gatescan.serial alone, so a test can post
  // again and the serials go on. What is in trailing follows the last header, as a partial header
  // would.
  void WriteBase(const std::vector<Hdr>& headers, const std::string& trailing = "") {
    WriteFile(scratch / "base/MSGINFO.BBS", gate::testing::MsgInfo(headers));
    WriteFile(scratch / "base/MSGHDR.BBS", gate::testing::Headers(headers) + trailing);
    // Blocks 0 and 1 belong to kProfile, block 2 to kPrivate and blocks 3 to 12 to kLong, 13 in
    // all. A header must name its blocks to match. 253 letters with CR and LF make the 255
    // characters of a full block.
    std::string text = Block("Hello\r\n") + Block("--- Via test\r\n") + Block("Second\r\n");
    for (int i = 0; i < 10; ++i) text += Block(std::string(253, 'x') + "\r\n");
    WriteFile(scratch / "base/msgtxt.bbs", text);
  }
  // The attribute byte of every header, as the file holds it now.
  std::string Attributes() {
    const std::string hdr = ReadFile(scratch / "base/MSGHDR.BBS");
    std::string attributes;
    // A header is 187 bytes long with its attribute at offset 24. The bound leaves out a partial
    // header at the end: 287 bytes give one attribute.
    for (size_t at = 0; at + 187 <= hdr.size(); at += 187) attributes += hdr[at + 24];
    return attributes;
  }
  e2e::Ran Scan(const std::vector<std::string>& extra = {"--folder", "out"},
                const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{GATESCAN,   "--base",    "base",     "--board",  "1",
                                  "--area",   "DUETLINK",  "--address", "2:250/10", "--uplink",
                                  "2:250/20", "--origin",  "Test board"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return RunProgram(argv, scratch.path(), env);
  }
  e2e::FtsPacket PacketIn(const std::string& bundle) {
    std::string why;
    // A function that returns a value cannot use ASSERT, so a bad packet is recorded as a failure
    // and an empty one handed back, in which the caller finds no messages.
    const auto packet = e2e::ReadFtsPacket(e2e::PacketOfBundle(bundle), why);
    EXPECT_TRUE(packet) << why;
    return packet.value_or(e2e::FtsPacket{});
  }
  gate::testing::TempDir scratch;
};

// What the scans left in the folder but the serial file they share and
// the record of the day's bundle names.
std::vector<std::string> Bundles(const std::string& folder) {
  std::vector<std::string> names = e2e::ListDir(folder);
  std::erase(names, "gatescan.serial");
  std::erase(names, "gatescan.bundles");
  return names;
}

// The MSGID serial of a message's text, checked for its form on the way.
std::string SerialOf(const e2e::FtsMessage& m) {
  const std::vector<std::string> lines = m.Lines();
  std::smatch match;
  // The hex escape \x01 ends at M, which is no hex digit; a kludge name starting with A to F would
  // be swallowed into it.
  const std::regex msgid("\x01MSGID: 2:250/10 ([0-9a-f]{8})");
  // The first line is AREA, the second MSGID. match refers into lines[1], so lines has to live
  // until match[1] is copied out.
  if (lines.size() < 2 || !std::regex_match(lines[1], match, msgid)) {
    ADD_FAILURE() << "no MSGID in the second line of " << m.text;
    return "";
  }
  return match[1];
}

TEST_F(Gatescan, ExportsTheUnmovedEchomailOfOneBoardAsEchomailAndClearsOnlyTheirFlag) {
  // The last two are neighbours in MSGHDR.BBS: their flags are cleared
  // together.
  WriteBase({kProfile, kMoved, kOtherBoard, kDeleted, kPrivate, kLong});
  // Bundle names of every weekday are taken in lower case: the next digit.
  for (const char* day : {"mo", "tu", "we", "th", "fr", "sa", "su"}) {
    WriteFile(scratch / ("out/0000fff6." + std::string(day) + "0"), "old");
  }

  const e2e::Ran ran = Scan({"--folder", "out", "--log", "scan.log", "--password", "SECRET"});
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_EQ(Attributes(), std::string("\x40\x40\x60\x61\x48\x40"));

  std::string bundle;
  for (const std::string& name : Bundles(scratch / "out")) {
    if (name.back() == '1') bundle = name;
    else EXPECT_EQ(name.back(), '0') << "left in the target folder: " << name;
  }
  ASSERT_TRUE(std::regex_match(bundle, std::regex("0000FFF6\\.(MO|TU|WE|TH|FR|SA|SU)1")))
      << bundle;

  const e2e::FtsPacket packet = PacketIn(scratch / ("out/" + bundle));
  const e2e::FtsHeader& h = packet.header;
  EXPECT_EQ(h.origNode, 10);
  EXPECT_EQ(h.destNode, 20);
  EXPECT_EQ(h.origNet, 250);
  EXPECT_EQ(h.destNet, 250);
  EXPECT_EQ(h.origZone, 2);
  EXPECT_EQ(h.destZone, 2);
  EXPECT_EQ(h.packetType, 2);
  EXPECT_LE(h.month, 11);
  EXPECT_GE(h.year, 2024);
  EXPECT_EQ(h.password, std::string("SECRET\0\0", 8));
  // Type 2+ (FSC-0048): the capability word and its swapped copy, the
  // zones again, the points (none).
  EXPECT_EQ(h.fill, Le16(0) + Le16(0x0100) + std::string(2, '\0') + Le16(0x0001) + Le16(2) +
                        Le16(2) + Le16(0) + Le16(0) + std::string(4, '\0'));

  ASSERT_EQ(packet.messages.size(), 3u);
  const e2e::FtsMessage& profile = packet.messages[0];
  const e2e::FtsMessage& personal = packet.messages[1];
  // Ten full blocks arrive as ten lines of 253 characters.
  const std::vector<std::string> longLines = packet.messages[2].Lines();
  ASSERT_EQ(longLines.size(), 3u + 10u + 4u);  // kludges, text, tear to PATH
  EXPECT_EQ(std::count(longLines.begin(), longLines.end(), std::string(253, 'x')), 10);
  for (const e2e::FtsMessage* m : {&profile, &personal}) {
    EXPECT_EQ(m->origNode, 10);
    EXPECT_EQ(m->destNode, 20);
    EXPECT_EQ(m->origNet, 250);
    EXPECT_EQ(m->destNet, 250);
    EXPECT_EQ(m->cost, 7);
  }
  EXPECT_EQ(profile.attribute, 0);
  EXPECT_EQ(profile.dateTime, "14 Mar 94  07:05:00");
  EXPECT_EQ(profile.to, "DUETLINK");
  EXPECT_EQ(profile.from, "DUETLINK");
  EXPECT_EQ(profile.subject, "PROFILE");
  const std::string first = SerialOf(profile), second = SerialOf(personal);
  EXPECT_EQ(std::stoul(second, nullptr, 16), std::stoul(first, nullptr, 16) + 1);
  // The text as posted, its own tear line kept; none added.
  EXPECT_EQ(profile.Lines(), (std::vector<std::string>{
                                 "AREA:DUETLINK", "\x01MSGID: 2:250/10 " + first,
                                 "\x01PID: gatescan 1.0", "Hello", "--- Via test",
                                 " * Origin: Test board (2:250/10)", "SEEN-BY: 250/10 20",
                                 "\x01PATH: 250/10"}));
  EXPECT_EQ(personal.attribute, 1);  // private
  EXPECT_EQ(personal.dateTime, "31 Dec 99  23:59:00");
  EXPECT_EQ(personal.to, "KIM" + std::string(32, ' '));
  EXPECT_EQ(personal.from, "ROBIN");
  EXPECT_EQ(personal.subject, "Hi");
  // A text without a tear line gets the scanner's.
  EXPECT_EQ(personal.Lines(), (std::vector<std::string>{
                                  "AREA:DUETLINK", "\x01MSGID: 2:250/10 " + second,
                                  "\x01PID: gatescan 1.0", "Second", "--- gatescan 1.0",
                                  " * Origin: Test board (2:250/10)", "SEEN-BY: 250/10 20",
                                  "\x01PATH: 250/10"}));

  const std::string log = ReadFile(scratch / "scan.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("^\\+ \\d\\d \\w{3} \\d{4} [0-9:]{8} gatescan\\[\\d+\\] ")))
      << log;
  for (const std::string& event :
       std::vector<std::string>{"gatescan 1.0 started for board 1 of base",
        "message 1 (PROFILE) exported, MSGID 2:250/10 " + first,
        "message 5 (Hi) exported, MSGID 2:250/10 " + second,
        "bundle " + fs::canonical(scratch / ("out/" + bundle)).string() +
            " made for 2:250/20: 3 messages of board 1",
        "gatescan ended, exit status 0"}) {
    EXPECT_NE(log.find("] " + event + "\n"), std::string::npos) << event << "\n" << log;
  }
}

// A posting of the same two messages a minute later (as txgate makes
// them: its clock gives their times), unmoved again.
std::vector<Hdr> PostedAgain(int minute) {
  std::vector<Hdr> headers{kProfile, kPrivate};
  for (Hdr& h : headers) h.time = "08:" + std::string(minute < 10 ? "0" : "") + std::to_string(minute);
  return headers;
}

TEST_F(Gatescan, NeverGivesTheSameMsgidSerialTwice) {
  std::set<std::string> seen;
  int minute = 0;
  auto scanAll = [&](const std::string& bundleFolder) {
    WriteBase(PostedAgain(minute++));  // both unmoved again: a new posting
    const e2e::Ran ran = Scan({"--folder", bundleFolder});
    ASSERT_EQ(ran.status, 0) << ran.output;
    for (const std::string& name : Bundles(scratch / bundleFolder)) {
      for (const e2e::FtsMessage& m : PacketIn(scratch / (bundleFolder + "/" + name)).messages) {
        EXPECT_TRUE(seen.insert(SerialOf(m)).second) << "serial given twice: " << SerialOf(m);
      }
      fs::remove(scratch / (bundleFolder + "/" + name));
    }
  };
  scanAll("out");
  scanAll("out");  // the same second, most likely: the state file decides
  // The kept serial is ahead of the clock (more than one a second was given
  // out): the scan goes on from it, not from the clock.
  WriteFile(scratch / "out/gatescan.serial", "fffffff0\n");
  scanAll("out");
  EXPECT_TRUE(seen.count("fffffff0") && seen.count("fffffff1"));
  EXPECT_EQ(ReadFile(scratch / "out/gatescan.serial"), "fffffff2\n");
  EXPECT_EQ(seen.size(), 6u);

  // A scan that fails after its serials were reserved leaves a gap: the
  // next scan does not give them again.
  WriteBase(PostedAgain(minute++));
  fs::create_directories(scratch / "bin");
  WriteFile(scratch / "bin/zip", "#!/bin/sh\nexit 3\n");
  fs::permissions(scratch / "bin/zip", fs::perms::owner_all);
  ASSERT_EQ(Scan({"--folder", "out"}, {"PATH=" + (scratch / "bin") + ":/usr/bin:/bin"}).status, 1);
  EXPECT_EQ(ReadFile(scratch / "out/gatescan.serial"), "fffffff4\n");
  scanAll("out");
  EXPECT_TRUE(seen.count("fffffff4") && seen.count("fffffff5")) << "the failed scan's serials were given";
  EXPECT_EQ(seen.size(), 8u);

  // Used up, or not a serial at all: nothing is sent, nothing marked, the
  // file is left for the sysop.
  for (const std::string& kept : {std::string("fffffffe\n"), std::string("banana\n")}) {
    WriteFile(scratch / "out/gatescan.serial", kept);
    WriteBase(PostedAgain(minute++));
    const e2e::Ran ran = Scan();
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_EQ(Attributes(), std::string("\x60\x68"));
    EXPECT_EQ(ReadFile(scratch / "out/gatescan.serial"), kept);
    EXPECT_TRUE(Bundles(scratch / "out").empty());
  }
}

// One uplink and the places its files belong, relative to the scratch folder: the flow file and
// the folder of the bundles it lists.
struct Placement {
  const char* name;
  std::vector<std::string> options;  // after the uplink's
  const char* flowFile;               // under the outbound's parent
  const char* bundleFolder;
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

class GatescanOutbound : public Gatescan, public ::testing::WithParamInterface<Placement> {};

TEST_P(GatescanOutbound, ListsTheBundleInTheUplinksFlowFileAndKeepsWhatWasThere) {
  const Placement& p = GetParam();
  fs::create_directories(scratch / "outbound");
  const std::string flow = scratch / p.flowFile;
  fs::create_directories(fs::path(flow).parent_path());
  WriteFile(flow, "^/elsewhere/older.mo0\n");

  std::vector<std::string> extra = p.options;
  extra.insert(extra.end(), {"--outbound", "outbound"});
  for (int run = 1; run <= 2; ++run) {
    WriteBase({kProfile});
    std::vector<std::string> argv = {GATESCAN,  "--base", "base", "--board", "1", "--area",
                                     "DUETLINK", "--address", "2:250/10"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const e2e::Ran ran = RunProgram(argv, scratch.path());
    ASSERT_EQ(ran.status, 0) << ran.output;
  }
  const std::string folder = fs::canonical(scratch / p.bundleFolder).string();
  std::smatch m;
  const std::string lines = ReadFile(flow);
  ASSERT_TRUE(std::regex_match(
      lines, m,
      std::regex("\\^/elsewhere/older\\.mo0\n#" + folder +
                 "/([0-9a-f]{8}\\.(mo|tu|we|th|fr|sa|su))0\n#" + folder + "/([0-9a-f]{8}\\.\\2)1\n")))
      << lines;
  EXPECT_TRUE(fs::exists(folder + "/" + m[1].str() + "0"));
  EXPECT_TRUE(fs::exists(folder + "/" + m[3].str() + "1"));
  EXPECT_FALSE(fs::exists(fs::path(flow).replace_extension(".bsy")));
  // Nothing else: no staging folder, no packet, no busy flag; the serial
  // file in the outbound itself.
  EXPECT_EQ(Bundles(folder).size(), folder == fs::path(flow).parent_path() ? 3u : 2u)
      << folder;
  EXPECT_TRUE(fs::exists(scratch / "outbound/gatescan.serial"));
  // The day's two names, kept beside the flow file.
  EXPECT_TRUE(std::regex_match(ReadFile(folder + "/gatescan.bundles"),
                               std::regex("(\\d{4}-\\d\\d-\\d\\d) " + m[1].str() + "0\n\\1 " + m[3].str() + "1\n")))
      << ReadFile(folder + "/gatescan.bundles");
}

// The file names are net and node in four hex digits each: 250/20 is 00fa0014, 100/5 is 00640005.
// An uplink outside the outbound's zone goes to a folder ending in its zone, .001 for zone 1.
// Point 3 adds a folder 00640005.pnt with the flow file 00000003.flo in it.
INSTANTIATE_TEST_SUITE_P(
    Uplinks, GatescanOutbound,
    ::testing::Values(
        Placement{"SameZone", {"--uplink", "2:250/20"}, "outbound/00fa0014.flo", "outbound"},
        // The outbound itself is this node's zone unless said otherwise,
        // as binkd's domain line gives it: another zone's uplink lies beside.
        Placement{"UplinkOfAnotherZone", {"--uplink", "1:100/5"}, "outbound.001/00640005.flo",
                  "outbound.001"},
        Placement{"OutboundOfTheUplinksZone",
                  {"--uplink", "1:100/5", "--outbound-zone", "1"},
                  "outbound/00640005.flo",
                  "outbound"},
        Placement{"OtherZone",
                  {"--uplink", "1:100/5", "--outbound-zone", "2"},
                  "outbound.001/00640005.flo",
                  "outbound.001"},
        Placement{"Point",
                  {"--uplink", "1:100/5.3", "--outbound-zone", "2"},
                  "outbound.001/00640005.pnt/00000003.flo",
                  "outbound.001/00640005.pnt"}),
    [](const auto& info) { return std::string(info.param.name); });

// The base's lock, which txgate holds while it posts: the scan waits for
// it, touching nothing meanwhile, and scans once it is let go. The test
// holds the lock itself and watches the lock file: a scan opens it for
// each try and closes it again only when the lock was held elsewhere, so
// two closes mean that at least one try of the scan was turned away.
TEST_F(Gatescan, WaitsWhileAnotherRunHoldsTheBase) {
  WriteBase({kProfile});
  const std::string lockPath = scratch / "base/.msgbase.lock";
  const int held = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, lockPath.c_str(), IN_CLOSE), 0);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t scan = e2e::StartProgram(
      {GATESCAN, "--base", "base", "--board", "1", "--area", "DUETLINK", "--address", "2:250/10",
       "--uplink", "2:250/20", "--folder", "out", "--log", "scan.log"},
      scratch.path(), devNull);
  int closes = 0;
  for (pollfd ready{watch, POLLIN, 0}; closes < 2 && poll(&ready, 1, 30'000) == 1;) {
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      closes += (event->mask & IN_CLOSE) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  if (closes < 2) kill(scan, SIGKILL);
  EXPECT_GE(closes, 2) << "the scan never tried the lock";
  EXPECT_EQ(Attributes(), "\x60");
  EXPECT_TRUE(e2e::ListDir(scratch / "out").empty());
  EXPECT_FALSE(fs::exists(scratch / "out/gatescan.serial"));
  close(held);
  int status = -1;
  ASSERT_EQ(waitpid(scan, &status, 0), scan);
  close(devNull);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Attributes(), "\x40");
  EXPECT_EQ(Bundles(scratch / "out").size(), 1u);
}

// A killed scan leaves its staging folder; the next removes it, but not
// the folder of a scan of another base at work in the same outbound.
TEST_F(Gatescan, RemovesTheStagingFoldersOfScansThatDidNotEnd) {
  WriteBase({kProfile});
  fs::create_directories(scratch / "out/.gatescan.Ab12Cd");
  WriteFile(scratch / "out/.gatescan.Ab12Cd/6b28e12a.pkt", "half a packet");
  fs::create_directories(scratch / "out/.gatescan.AtWork");
  // A lock on the folder itself is the sign of a scan at work. The descriptor has to stay open
  // until the scan has ended, as closing it drops the lock.
  const int atWork = open((scratch / "out/.gatescan.AtWork").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(atWork, LOCK_EX | LOCK_NB), 0);
  const e2e::Ran ran = Scan({"--folder", "out", "--log", "scan.log"});
  close(atWork);
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_FALSE(fs::exists(scratch / "out/.gatescan.Ab12Cd"));
  EXPECT_TRUE(fs::exists(scratch / "out/.gatescan.AtWork"));
  const std::string log = ReadFile(scratch / "scan.log");
  EXPECT_TRUE(std::regex_search(log, std::regex("\n- [^\n]* removed [^\n]*/out/\\.gatescan\\.Ab12Cd, left by a scan that did not end\n")))
      << log;
}

TEST_F(Gatescan, LeavesABusyUplinkAlone) {
  WriteBase({kProfile});
  fs::create_directories(scratch / "outbound");
  // A process that runs: this test's.
  const std::string holder = std::to_string(getpid()) + "\n";
  // 00fa0014 is the uplink 2:250/20, net 250 and node 20 in hex. A flag naming a process that is
  // gone would count as stale; this one names a live one and has to be honoured.
  WriteFile(scratch / "outbound/00fa0014.bsy", holder);
  const e2e::Ran ran = Scan({"--outbound", "outbound"});
  EXPECT_EQ(ran.status, 3) << ran.output;
  EXPECT_NE(ran.output.find("2:250/20 is busy"), std::string::npos) << ran.output;
  EXPECT_EQ(Attributes(), "\x60");
  EXPECT_EQ(e2e::ListDir(scratch / "outbound"), std::vector<std::string>{"00fa0014.bsy"});
  EXPECT_EQ(ReadFile(scratch / "outbound/00fa0014.bsy"), holder);
}

// One way for a scan to meet trouble: what the base holds, the fault set up around it, and the
// exit status, log line, flags and bundles expected afterwards.
struct Failure {
  const char* name;
  std::vector<Hdr> headers;
  std::string trailingHeaderBytes;
  std::vector<std::string> options;
  enum { kNone, kFailingZip, kNoZip, kNoMsgInfo, kFifoMsgInfo, kFileSizeLimit } fault;
  int status;
  const char* says;
  std::string attributesAfter;
  // Counted in out, so a case with an outbound elsewhere expects 0 there.
  int bundles;
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class GatescanFailure : public Gatescan, public ::testing::WithParamInterface<Failure> {};

TEST_P(GatescanFailure, LeavesWhatItCouldNotSendUnmoved) {
  const Failure& f = GetParam();
  WriteBase(f.headers, f.trailingHeaderBytes);
  WriteFile(scratch / "not-a-folder", "");
  std::vector<std::string> env;
  std::vector<std::string> options = f.options.empty() ? std::vector<std::string>{"--folder", "out"}
                                                       : f.options;
  options.insert(options.end(), {"--log", "scan.log"});
  if (f.fault == Failure::kFailingZip) {
    fs::create_directories(scratch / "bin");
    WriteFile(scratch / "bin/zip", "#!/bin/sh\nexit 3\n");
    fs::permissions(scratch / "bin/zip", fs::perms::owner_all);
    env.push_back("PATH=" + (scratch / "bin") + ":/usr/bin:/bin");
  }
  if (f.fault == Failure::kNoZip) {
    fs::create_directories(scratch / "bin");
    env.push_back("PATH=" + (scratch / "bin"));
  }
  if (f.fault == Failure::kNoMsgInfo) WriteFile(scratch / "base/MSGINFO.BBS", "not a base");
  if (f.fault == Failure::kFifoMsgInfo) {
    // Opened the ordinary way, a FIFO nobody writes to would hold the scan.
    fs::remove(scratch / "base/MSGINFO.BBS");
    ASSERT_EQ(mkfifo((scratch / "base/MSGINFO.BBS").c_str(), 0644), 0);
  }
  e2e::Ran ran;
  if (f.fault == Failure::kFileSizeLimit) {
    // Files of at most 1 KiB, as on a disk that is full: the serial's file
    // fits, the packet does not.
    std::string command = "ulimit -f 1 && exec \"$0\" \"$@\"";
    std::vector<std::string> argv{"sh", "-c", command, GATESCAN, "--base", "base", "--board", "1",
                                  "--area", "DUETLINK", "--address", "2:250/10", "--uplink",
                                  "2:250/20"};
    argv.insert(argv.end(), options.begin(), options.end());
    ran = RunProgram(argv, scratch.path());
  } else {
    ran = Scan(options, env);
  }
  EXPECT_EQ(ran.status, f.status) << ran.output;
  EXPECT_NE(ran.output.find(f.says), std::string::npos) << ran.output;
  // The same line in the log, marked as an error when the scan failed.
  const std::string log = ReadFile(scratch / "scan.log");
  const size_t said = log.find(f.says);
  ASSERT_NE(said, std::string::npos) << log;
  EXPECT_EQ(log[log.rfind('\n', said) + 1], f.status == 1 ? '!' : f.status == 0 && f.bundles == 0 ? '+' : '?')
      << log;
  EXPECT_NE(log.find("gatescan ended, exit status " + std::to_string(f.status) + "\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(Attributes(), f.attributesAfter);
  EXPECT_EQ(Bundles(scratch / "out").size(), static_cast<size_t>(f.bundles))
      << "a staging folder or a bundle was left behind";
}

Hdr Outside(Hdr h) {
  // WriteBase makes blocks 0 to 12, so the first of the two exists and the second does not. h is a
  // copy, and kPrivate stays as it is.
  h.firstBlock = 12;
  h.blockCount = 2;  // blocks 12 and 13 of a thirteen-block MSGTXT.BBS
  return h;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatescanFailure,
    ::testing::Values(
        Failure{"TextOutsideMsgtxt", {kProfile, Outside(kPrivate)}, "", {}, Failure::kNone, 4,
                "message 5 (header 2) skipped", "\x40\x68", 1},
        // A header cut short: the whole ones are scanned, and the base
        // is damaged, whether anything waited or not.
        Failure{"PartialHeaderAtTheEnd", {kProfile}, std::string(100, '\x60'), {},
                Failure::kNone, 4, "100 bytes of a partial header: the base is damaged", "\x40", 1},
        Failure{"OneByteAfterTheLastHeader", {kProfile}, "\x60", {}, Failure::kNone, 4,
                "MSGHDR.BBS ends in 1 byte of a partial header", "\x40", 1},
        Failure{"PartialHeaderAndNothingWaiting", {kMoved}, std::string(186, '\x60'), {},
                Failure::kNone, 4, "186 bytes of a partial header", "\x40", 0},
        Failure{"ArchiverFails", {kProfile, kPrivate}, "", {}, Failure::kFailingZip, 1,
                "zip exited with status 3; nothing was sent, the messages stay unmoved",
                "\x60\x68", 0},
        // The line says what to install.
        Failure{"ArchiverMissing", {kProfile}, "", {}, Failure::kNoZip, 1,
                "zip could not be started: No such file or directory; it comes with the Debian "
                "package zip (apt-get install zip); nothing was sent, the messages stay unmoved",
                "\x60", 0},
        Failure{"NothingWaiting", {kMoved, kOtherBoard, kDeleted}, "", {}, Failure::kNone, 0,
                "no unmoved echomail on board 1", "\x40\x60\x61", 0},
        Failure{"BoardWithNoMessages", {kOtherBoard}, "", {}, Failure::kNone, 1,
                "board 1 has no messages in base", "\x60", 0},
        Failure{"NotAHudsonBase", {kProfile}, "", {}, Failure::kNoMsgInfo, 1,
                "base is not a Hudson message base: MSGINFO.BBS is 10 bytes long", "\x60", 0},
        Failure{"MsginfoIsAFifo", {kProfile}, "", {}, Failure::kFifoMsgInfo, 1,
                "cannot open base/MSGINFO.BBS: it is a FIFO", "\x60", 0},
        Failure{"OutboundNotAFolder", {kProfile}, "", {"--outbound", "not-a-folder"},
                Failure::kNone, 1, "the outbound not-a-folder is not a folder", "\x60", 0},
        // As root no mode bits stop a write: /proc takes no new file.
        Failure{"OutboundNotWritable", {kProfile}, "", {"--outbound", "/proc"}, Failure::kNone, 1,
                "cannot write into /proc: ", "\x60", 0},
        Failure{"DiskFull", {kProfile, kLong}, "", {}, Failure::kFileSizeLimit, 1,
                "File too large; nothing was sent, the messages stay unmoved", "\x60\x60", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The usage line, then every option the manual page describes, one a line.
TEST(GatescanCommandLine, HelpListsEveryOptionOfTheManualPage) {
  gate::testing::TempDir scratch;
  const e2e::Ran ran = RunProgram({GATESCAN, "--help"}, scratch.path());
  EXPECT_EQ(ran.status, 0) << ran.output;
  const std::string usage =
      "Usage: gatescan [--log FILE] --base DIR --board N --area TAG --address Z:N/F[.P] "
      "--uplink Z:N/F[.P] (--outbound DIR | --folder DIR) [--archiver zip|arj|arc]  "
      "(Hudson base echomail to ArcMail bundles; see gatescan(1))\n";
  // ASSERT, because substr below throws when the output is shorter than the usage text.
  ASSERT_EQ(ran.output.substr(0, usage.size()), usage);

  std::set<std::string> listed;
  // Two blanks, the option, perhaps one word for its value, then at least two blanks and the
  // description.
  const std::regex listLine("  (--[a-z-]+)( [^ ]+)?  +[^ ].*");
  std::istringstream list(ran.output.substr(usage.size()));
  for (std::string line; std::getline(list, line);) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, listLine)) << line;
    listed.insert(m[1]);
  }
  std::set<std::string> documented;
  const std::string manual = ReadFile(GATESCAN_MANUAL);
  // An entry is a .TP line followed by .B, .BR or .BI and the option, whose hyphens are written \-
  // in the manual.
  const std::regex entry("\n\\.TP\n\\.B[IR]? ((\\\\-)+[a-z\\\\-]+)");
  for (auto it = std::sregex_iterator(manual.begin(), manual.end(), entry);
       it != std::sregex_iterator(); ++it) {
    documented.insert(std::regex_replace((*it)[1].str(), std::regex("\\\\-"), "-"));
  }
  // Two empty sets would be equal, so the pattern must first be seen to find known options.
  ASSERT_TRUE(documented.count("--base") && documented.count("--outbound-zone"))
      << "no options found in " << GATESCAN_MANUAL;
  EXPECT_EQ(listed, documented);
}

TEST(GatescanCommandLine, RefusesAnIncompleteOrWrongLine) {
  gate::testing::TempDir scratch;
  // Complete but for the bundle's destination, so the rows built on it add just the options they
  // are about.
  const std::vector<std::string> whole{"--base",     "b",        "--board",  "1",
                                       "--area",     "A",        "--address", "2:250/10",
                                       "--uplink",   "2:250/20"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = whole;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--base", "b", "--board", "1"}, "missing --area"},
           {with({}), "either --outbound DIR or --folder DIR"},
           {with({"--outbound", "o", "--folder", "f"}), "either --outbound DIR or --folder DIR"},
           {with({"--folder", "o", "--board", "2"}), "--board is given twice"},
           {with({"--folder", "o", "--archiver", "lha"}), "the archiver is zip, arj or arc"},
           {with({"--folder", "o", "--password", "NINECHARS"}), "at most 8 characters"},
           {with({"--folder", "o", "--log"}), "--log needs a file name"}}) {
    std::vector<std::string> argv{GATESCAN};
    argv.insert(argv.end(), args.begin(), args.end());
    const e2e::Ran ran = RunProgram(argv, scratch.path());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.output.find(says), std::string::npos) << ran.output;
    // A failed scan also ends with 1; the usage line shows that the command line was at fault.
    EXPECT_NE(ran.output.find("Usage: gatescan"), std::string::npos) << ran.output;
  }
  // An address without its node, an empty point, a node above 65535, board 201, zone 0, zone 4096,
  // and an address equal to the uplink's. The rest of each line is well formed, and the exit
  // status is what is compared.
  for (const auto& [address, board] : std::vector<std::pair<std::string, std::string>>{
           {"2:250", "1"}, {"2:250/10.", "1"}, {"2:250/70000", "1"}, {"2:250/10", "201"},
           {"0:250/10", "1"}, {"4096:250/10", "1"}, {"2:250/20", "1"}}) {
    const e2e::Ran ran = RunProgram({GATESCAN, "--base", "b", "--board", board, "--area", "A",
                                     "--address", address, "--uplink", "2:250/20", "--folder", "o"},
                                    scratch.path());
    EXPECT_EQ(ran.status, 1) << address << " " << board << ": " << ran.output;
  }
}

}  // namespace

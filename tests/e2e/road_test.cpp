// The road of door items between the demo boards, with the real programs
// and the node's real peers: txgate at A posts what A's door exported and
// runs A's SECHO.BAT, whose gatescan puts a bundle into A's outbound; A's
// binkd sends it to B's binkd (straight, or through a hub that tosses it
// with crashmail and exports it to B); rxgate at B tosses what arrived
// into B's door files. What arrives must be what left, byte for byte,
// apart from the record's last field, which travels as "NONE".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/fts_packet.h"
#include "tests/e2e/node_peers.h"

namespace {

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunProgram;
using namespace std::chrono_literals;

constexpr size_t kProfileLength = 990, kProfileLastField = 978;
constexpr size_t kClassifiedLength = 480, kClassifiedLastField = 468;

// Net message whose lines 3 and 4 name nobody in B's post.dat.
constexpr char kUnknownRecipient[] =
    "DANA REYES\r\nOAKWOOD BBS\r\nPat Nobody\r\nPATN\r\n03-14-94\r\n\r\nHello?\r\n";

// The board as the demo sets it up: the checked-in files, and the door's
// binary files made from their sources (NAME.txt gives NAME).
void SetUpBoard(const std::string& from, const std::string& to) {
  fs::create_directories(to + "/msgbase");
  fs::create_directories(to + "/inbound");
  fs::create_directories(to + "/outbound");
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    const std::string kind = name == "profile.3pr.txt" ? "profile"
                             : name == "match.3cl.txt" ? "classified"
                             : name == "post.dat.txt"  ? "post"
                                                       : "";
    if (kind.empty()) {
      fs::copy_file(entry.path(), to + "/" + name);
      continue;
    }
    const e2e::Ran made = RunProgram(
        {DOOR_SAMPLE, kind, entry.path().string(), to + "/" + name.substr(0, name.size() - 4)},
        to);
    ASSERT_EQ(made.status, 0) << made.output;
  }
}

// The records of a door file, in order.
std::vector<std::string> Records(const std::string& file, size_t length) {
  std::vector<std::string> records;
  for (size_t at = 0; at < file.size(); at += length) records.push_back(file.substr(at, length));
  std::sort(records.begin(), records.end());
  return records;
}

// The records as the receiving side writes them: the last field holds
// "NONE" and blanks. txgate posts its item files in directory order, which
// on Linux need not be the order of the export file: compared as a set.
std::vector<std::string> Arrived(const std::string& exported, size_t length, size_t lastField) {
  std::vector<std::string> records = Records(exported, length);
  for (std::string& record : records) {
    std::string last = "NONE";
    last.resize(length - lastField, ' ');
    record.replace(lastField, last.size(), last);
  }
  std::sort(records.begin(), records.end());
  return records;
}

// What a board's door exported, read before txgate consumes it.
struct Exported {
  std::string profiles, classifieds, netMessage;
};

Exported SetUpBoards(const std::string& a, const std::string& b) {
  SetUpBoard(DEMO_BOARDS "/A", a);
  SetUpBoard(DEMO_BOARDS "/B", b);
  e2e::WriteFile(a + "/PATN0001.3SG", kUnknownRecipient);
  Exported e{ReadFile(a + "/profile.3pr"), ReadFile(a + "/match.3cl"),
             ReadFile(a + "/KIMA0001.3SG")};
  EXPECT_EQ(e.profiles.size(), 2 * kProfileLength);
  EXPECT_EQ(e.classifieds.size(), kClassifiedLength);
  return e;
}

std::vector<std::string> Environment(const std::string& archiver) {
  const std::string scannerDir = fs::path(GATESCAN).parent_path().string();
  return {"PATH=" + scannerDir + ":" + getenv("PATH"), "DEMO_ARCHIVER=" + archiver, "TERM=dumb"};
}

// The one file binkd has put into a node's inbound, once it is there.
std::string Arrival(const std::string& inbound) {
  std::vector<std::string> names;
  e2e::WaitFor([&] { return !(names = e2e::ListDir(inbound)).empty(); }, 60s);
  EXPECT_EQ(names.size(), 1u) << inbound;
  return names.empty() ? "" : inbound + "/" + names[0];
}

std::string Log(const std::string& path) { return fs::exists(path) ? ReadFile(path) : "(none)"; }

// binkd's caller, once: it exits 0 whatever the session did, so the files
// that arrived tell, not its status.
void Call(const std::string& conf, const std::string& address) {
  e2e::RunBounded({e2e::BinkdProgram(), "-p", "-P", address + "@fidonet", conf},
                  fs::path(conf).parent_path().string(),
                  fs::path(conf).parent_path().string() + "/binkd.out", 60s);
}

// rxgate at B, and B's door files against what A's door exported.
void ExpectArrivedAtB(const std::string& b, const Exported& e, const std::vector<std::string>& env) {
  const e2e::Ran rx = RunProgram({RXGATE, "GATE.CFG"}, b, env);
  ASSERT_EQ(rx.status, 0) << rx.output;

  EXPECT_EQ(Records(ReadFile(b + "/profile.dat"), kProfileLength),
            Arrived(e.profiles, kProfileLength, kProfileLastField));
  EXPECT_EQ(Records(ReadFile(b + "/match.ad"), kClassifiedLength),
            Arrived(e.classifieds, kClassifiedLength, kClassifiedLastField));

  // Only the net message to a member of B's post.dat is kept, and nothing
  // of the run is left behind beside the door's and the mailer's files.
  std::vector<std::string> kept;
  for (const std::string& name : e2e::ListDir(b)) {
    if (std::regex_match(name, std::regex("[0-9]{8}\\.PEP"))) kept.push_back(name);
    else EXPECT_TRUE(std::regex_match(name, std::regex("\\.rxgate\\.lock|\\.rxgate\\.dupes|\\.rxgate\\.appending|GATE\\.CFG|post\\.dat|profile\\.dat|match\\.ad|msgbase|inbound|outbound|insecure|binkd.*")))
        << "left at B: " << name;
  }
  ASSERT_EQ(kept.size(), 1u) << rx.output;
  const std::string pep = ReadFile(b + "/" + kept[0]);
  ASSERT_GE(pep.size(), e.netMessage.size());
  EXPECT_EQ(pep.substr(0, e.netMessage.size()), e.netMessage);
  EXPECT_LE(pep.size() - e.netMessage.size(), 2u);
  EXPECT_EQ(pep.substr(e.netMessage.size()), std::string(pep.size() - e.netMessage.size(), '\0'));
}

// The lines a message's text ends with, after the item and the tear line.
std::vector<std::string> Tail(const e2e::FtsMessage& m, size_t n) {
  const std::vector<std::string> lines = m.Lines();
  return {lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end()};
}

// Whether binkd and programs are installed; what is missing goes to missing.
bool HavePeers(std::initializer_list<const char*> programs, std::string& missing) {
  if (e2e::BinkdProgram().empty()) missing += " binkd";
  for (const char* p : programs) {
    if (!e2e::HaveProgram(p)) missing += std::string(" ") + p;
  }
  return missing.empty();
}

struct Archiver {
  const char* name;
  std::string signature;  // the bundle's first bytes
};

void PrintTo(const Archiver& a, std::ostream* os) { *os << a.name; }

class BinkdRoad : public ::testing::TestWithParam<Archiver> {};

TEST_P(BinkdRoad, CarriesEveryItemFromTheDoorOfAToTheDoorOfB) {
  const Archiver& archiver = GetParam();
  std::string missing;
  if (!HavePeers({archiver.name}, missing)) GTEST_SKIP() << "not installed:" << missing;

  gate::testing::TempDir scratch;
  const std::string a = scratch / "A", b = scratch / "B";
  const Exported exported = SetUpBoards(a, b);
  const int portA = e2e::FreePort(), portB = e2e::FreePort();
  e2e::FillBinkdTemplate(DEMO_BINKD "/A.conf", a + "/binkd.conf", a, portA, portB);
  e2e::FillBinkdTemplate(DEMO_BINKD "/B.conf", b + "/binkd.conf", b, portB, portA);
  const std::vector<std::string> env = Environment(archiver.name);

  const e2e::Ran tx = e2e::RunOnTerminal({TXGATE, "GATE.CFG"}, a, env);
  ASSERT_EQ(tx.status, 0) << tx.output;
  const std::string flow = ReadFile(a + "/outbound/00fa0014.flo");
  std::smatch listed;
  ASSERT_TRUE(std::regex_match(flow, listed, std::regex("#(/.*/(0000fff6\\.(mo|tu|we|th|fr|sa|su)0))\n")))
      << flow;
  EXPECT_EQ(ReadFile(listed[1]).substr(0, archiver.signature.size()), archiver.signature);

  {
    const auto server = e2e::StartBinkdServer(b + "/binkd.conf", b + "/binkd.log");
    Call(a + "/binkd.conf", "2:250/20");
    const std::string arrived = Arrival(b + "/inbound");
    ASSERT_EQ(fs::path(arrived).filename(), listed[2].str()) << Log(b + "/binkd.log");
    // Listed with "#": the mailer emptied the bundle, whose name stays
    // taken for the day, and removed its flow file.
    EXPECT_TRUE(e2e::WaitFor([&] { return fs::file_size(listed[1].str()) == 0; }, 30s));
    EXPECT_FALSE(fs::exists(a + "/outbound/00fa0014.flo"));
    EXPECT_NE(Log(a + "/binkd.log").find("done (to 2:250/20@fidonet, OK"), std::string::npos);

    // The packet as the scanner wrote it, read from FTS-0001.
    std::string why;
    const auto packet = e2e::ReadFtsPacket(e2e::PacketOfBundle(arrived), why);
    ASSERT_TRUE(packet) << why;
    EXPECT_EQ(packet->header.packetType, 2);
    EXPECT_EQ(packet->header.origZone, 2);
    EXPECT_EQ(packet->header.origNet, 250);
    EXPECT_EQ(packet->header.origNode, 10);
    EXPECT_EQ(packet->header.destNode, 20);
    ASSERT_EQ(packet->messages.size(), 5u);  // two profiles, an ad, two net messages
    std::set<std::string> msgids;
    for (const e2e::FtsMessage& m : packet->messages) {
      EXPECT_EQ(m.to, "DUETLINK");
      EXPECT_EQ(m.from, "DUETLINK");
      const std::vector<std::string> lines = m.Lines();
      ASSERT_GE(lines.size(), 8u);
      EXPECT_EQ(lines[0], "AREA:DUETLINK");
      EXPECT_TRUE(std::regex_match(lines[1], std::regex("\x01MSGID: 2:250/10 [0-9a-f]{8}")))
          << lines[1];
      msgids.insert(lines[1]);
      EXPECT_EQ(lines[2], "\x01PID: gatescan 1.0");
      EXPECT_EQ(lines[3].substr(0, 11), "+begin 644 ");
      const std::vector<std::string> tail = Tail(m, 5);
      EXPECT_EQ(tail[0], "");
      EXPECT_TRUE(std::regex_match(tail[1], std::regex("--- Via .* Robin Hale"))) << tail[1];
      EXPECT_EQ(std::vector<std::string>(tail.begin() + 2, tail.end()),
                (std::vector<std::string>{" * Origin: DUETLINK demo board A (2:250/10)",
                                          "SEEN-BY: 250/10 20", "\x01PATH: 250/10"}));
    }
    EXPECT_EQ(msgids.size(), packet->messages.size());
  }
  ExpectArrivedAtB(b, exported, env);
}

INSTANTIATE_TEST_SUITE_P(Bundles, BinkdRoad,
                         ::testing::Values(Archiver{"zip", "PK\x03\x04"},
                                           Archiver{"arj", "\x60\xEA"},
                                           Archiver{"arc", "\x1A"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A's uplink is a hub, 2:250/1, that tosses with crashmail into a JAM echo
// and exports the echo to B with its own ZIP packer into its outbound.
TEST(HubRoad, CarriesEveryItemFromAThroughACrashmailHubToB) {
  std::string missing;
  if (!HavePeers({"zip", "crashmail"}, missing)) GTEST_SKIP() << "not installed:" << missing;

  gate::testing::TempDir scratch;
  const std::string a = scratch / "A", b = scratch / "B", hub = scratch / "hub";
  const Exported exported = SetUpBoards(a, b);
  const e2e::BinkdNode nodeA{a, "2:250/10", e2e::FreePort()};
  const e2e::BinkdNode nodeB{b, "2:250/20", e2e::FreePort()};
  const e2e::BinkdNode nodeHub{hub, "2:250/1", e2e::FreePort()};
  e2e::WriteBinkdConfig(a + "/binkd.conf", nodeA, {nodeHub}, "HUBPASS");
  e2e::WriteBinkdConfig(b + "/binkd.conf", nodeB, {nodeHub}, "HUBPASS");
  e2e::WriteBinkdConfig(hub + "/binkd.conf", nodeHub, {nodeA, nodeB}, "HUBPASS");
  // crashmail's inbound is the one binkd puts what it receives in.
  const e2e::CrashmailNode crashmail{hub, "2:250/1", {"2:250/10", "2:250/20"}};
  e2e::WriteCrashmailPrefs(crashmail);
  // A's scanner sends to the hub.
  e2e::WriteFile(a + "/SECHO.BAT",
                 "#!/bin/sh\nexec gatescan --base msgbase --board 1 --area DUETLINK "
                 "--address 2:250/10 --uplink 2:250/1 --outbound outbound\n");
  const std::vector<std::string> env = Environment("zip");

  const e2e::Ran tx = e2e::RunOnTerminal({TXGATE, "GATE.CFG"}, a, env);
  ASSERT_EQ(tx.status, 0) << tx.output;
  ASSERT_TRUE(fs::exists(a + "/outbound/00fa0001.flo")) << tx.output;
  {
    const auto hubServer = e2e::StartBinkdServer(hub + "/binkd.conf", hub + "/binkd.log");
    Call(a + "/binkd.conf", "2:250/1");
    ASSERT_FALSE(Arrival(hub + "/inbound").empty()) << Log(hub + "/binkd.log");
  }
  const e2e::Tossed tossed = e2e::CrashmailToss(crashmail);
  ASSERT_EQ(tossed.status, 0) << Log(hub + "/crashmail.out");
  EXPECT_EQ(tossed.imported, 5) << tossed.log;
  EXPECT_EQ(tossed.bad + tossed.dupes, 0) << tossed.log;
  // Tossed into the echo and exported to B alone: A is in SEEN-BY.
  EXPECT_TRUE(e2e::ListDir(hub + "/inbound").empty()) << Log(hub + "/crashmail.log");
  ASSERT_TRUE(fs::exists(hub + "/outbound/00fa0014.flo")) << Log(hub + "/crashmail.log");
  EXPECT_FALSE(fs::exists(hub + "/outbound/00fa000a.flo"));
  {
    const auto serverB = e2e::StartBinkdServer(b + "/binkd.conf", b + "/binkd.log");
    Call(hub + "/binkd.conf", "2:250/20");
    const std::string arrived = Arrival(b + "/inbound");
    ASSERT_FALSE(arrived.empty()) << Log(hub + "/binkd.log");
    // crashmail's own packet: the hub is now on the path of every message.
    std::string why;
    const auto packet = e2e::ReadFtsPacket(e2e::PacketOfBundle(arrived), why);
    ASSERT_TRUE(packet) << why;
    EXPECT_EQ(packet->header.origNode, 1);
    EXPECT_EQ(packet->header.destNode, 20);
    ASSERT_EQ(packet->messages.size(), 5u);
    for (const e2e::FtsMessage& m : packet->messages) {
      EXPECT_EQ(Tail(m, 1), std::vector<std::string>{"\x01PATH: 250/10 1"}) << m.text;
    }
  }
  ExpectArrivedAtB(b, exported, env);
}

}  // namespace

// rxgate run as a program while the same gateway messages come back: the
// same bundle still in the inbound, a .BAD fed again, the same message
// through two links or in two packets, a .OUT two packets share, a rerun
// after a SIGKILL at any moment. After the runs every profile, classified
// ad and net message for a member stands in the door's files exactly once,
// and two different messages with the same text are two.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "tests/support/case_table.h"
#include "tests/support/test_seed.h"
#include "tests/faults/fault_run.h"
#include "tests/faults/layouts.h"

namespace faults {
namespace {

constexpr int kAllHandled = 0;
constexpr int kNotHandled = 2;

// Lines 3 and 4 of a net message for the board's member.
const std::string kMemberLine3 = "members";
const std::string kMemberLine4 = "smith joe";

// A gateway message as a scanner sends it: an AREA line, its MSGID (none
// when empty), the item and a tear line.
Message Echo(const std::string& subject, const std::string& item, const std::string& msgid) {
  Message message = GatewayMessage(subject, item);
  std::string kludges = "AREA:DUETLINK\r\n";
  if (!msgid.empty()) kludges += "\x01MSGID: " + msgid + "\r\n";
  message.text = kludges + message.text;
  return message;
}

// prefix and n, made by appending: g++ 12 in a Release build takes the
// literal joined to std::to_string(n) for an overlapping copy (GCC bug
// 105329).
std::string Numbered(std::string prefix, int n) {
  prefix += std::to_string(n);
  return prefix;
}

std::string Msgid(int serial) {
  char text[32];
  std::snprintf(text, sizeof text, "2:250/10 %08x", serial);
  return text;
}

Message Profile(const std::string& name, int serial) { return Echo("PROFILE", ProfileItemText(name), Msgid(serial)); }
Message Ad(const std::string& title, int serial) { return Echo("CLASSIFIED", ClassifiedItemText(title), Msgid(serial)); }
// A net message whose fifth line tells it from the others; for the
// board's member unless forSomeoneElse.
Message Note(const std::string& words, int serial, bool forSomeoneElse = false) {
  const std::string line4 = forSomeoneElse ? "nobody here" : kMemberLine4;
  return Echo("MESSAGE", "From: far\r\nHello\r\n" + kMemberLine3 + "\r\n" + line4 + "\r\n" + words + "\r\n",
              Msgid(serial));
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
  return text;
}

// What the door's files hold, by the text that tells each item apart: a
// profile's first field, a classified ad's title, a net message's fifth
// line.
struct Door {
  std::map<std::string, int> profiles, ads, notes;
  bool operator==(const Door&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Door& door) {
  for (const auto& [kind, items] : {std::pair{"profiles", &door.profiles}, {"ads", &door.ads}, {"notes", &door.notes}}) {
    out << kind << ":";
    for (const auto& [name, count] : *items) out << " " << name << "x" << count;
    out << "\n";
  }
  return out;
}

Door ReadDoor(const Board& board) {
  Door door;
  const std::string profiles = ReadFileOrEmpty(board.work("profile.dat"));
  for (size_t at = 0; at + kProfileLength <= profiles.size(); at += kProfileLength) {
    ++door.profiles[Trimmed(profiles.substr(at, 30))];
  }
  const std::string ads = ReadFileOrEmpty(board.work("match.ad"));
  for (size_t at = 0; at + kClassifiedLength <= ads.size(); at += kClassifiedLength) {
    ++door.ads[Trimmed(ads.substr(at + 18, 30))];
  }
  for (const std::string& name : ListDir(board.work())) {
    if (name.size() != 12 || name.substr(8) != ".PEP") continue;
    std::string text = ReadFile(board.work(name));
    size_t at = 0;
    for (int line = 0; line < 4 && at != std::string::npos; ++line) at = text.find("\r\n", at) + 2;
    ++door.notes[text.substr(at, text.find("\r\n", at) - at)];
  }
  return door;
}

// Each of names once.
std::map<std::string, int> Once(const std::vector<std::string>& names) {
  std::map<std::string, int> once;
  for (const std::string& name : names) once[name] = 1;
  return once;
}

// What every run leaves, even one killed: whole records.
void ExpectWholeRecords(const Board& board) {
  EXPECT_EQ(DoorFileProblem(board.work("profile.dat"), kProfileLength), "");
  EXPECT_EQ(DoorFileProblem(board.work("match.ad"), kClassifiedLength), "");
}

// What a run that ends leaves besides: no staged net message, no
// temporary file.
void ExpectNothingLeft(const Board& board) {
  for (const std::string& name : ListDir(board.work())) {
    EXPECT_NE(name.rfind(".rxgate.pep.", 0), 0u) << "staged net message left: " << name;
    EXPECT_EQ(name.find(".$$$"), std::string::npos) << name;
  }
}

Outcome RunRxgate(const Board& board, const RunOptions& options = {}) {
  return board.Run(RXGATE_PATH, options);
}

// A zip bundle in the inbound holding packets (name -> bytes).
bool ZipBundle(const Board& board, const std::string& bundle, const std::map<std::string, std::string>& packets) {
  if (system("command -v zip >/dev/null") != 0) return false;
  std::string names;
  for (const auto& [name, bytes] : packets) {
    WriteFile(board.in(name), bytes);
    names += " " + name;
  }
  const std::string command = "cd '" + board.in() + "' && zip -q " + bundle + names + " && rm" + names;
  return system(command.c_str()) == 0;
}

// A packet crashmail's crashwrite makes, of one profile (its own MSGID).
bool CrashwritePacket(const Board& board, const std::string& name, std::string& packet) {
  if (system("command -v crashwrite >/dev/null") != 0) return false;
  const std::string dir = board.bin("cw");
  std::string text;
  for (const std::string& line : gate::testing::GatewayEncode(ProfileItemText(name))) text += "+" + line + "\n";
  mkdir(dir.c_str(), 0755);
  WriteFile(dir + "/text", text);
  const std::string command = "cd '" + dir + "' && crashwrite DIR . FROMNAME DUETLINK TONAME DUETLINK SUBJECT PROFILE "
                              "AREA DUETLINK FROMADDR 2:250/10 TOADDR 2:250/20 TEXT text >/dev/null && rm text";
  if (system(command.c_str()) != 0) return false;
  const std::vector<std::string> made = ListDir(dir);
  if (made.size() != 1) return false;
  packet = ReadFile(dir + "/" + made[0]);
  return unlink((dir + "/" + made[0]).c_str()) == 0;
}

struct ComeBack {
  const char* name;
  // What arrives before the first run; false when a peer it needs is missing.
  std::function<bool(const Board&)> arrive;
  // How the first run is ended (a kill), and what happens before the second.
  std::function<RunOptions(const Board&)> first;
  std::function<void(const Board&)> between;
  Door expected;
  int secondStatus = kAllHandled;
  // Messages kept for the sysop in rxgate.reused after both runs.
  size_t kept = 0;
  // What else must hold after the third run.
  std::function<void(const Board&)> after = {};
};

void PrintTo(const ComeBack& c, std::ostream* out) { *out << c.name; }

class RxgateComeBack : public ::testing::TestWithParam<ComeBack> {};

TEST_P(RxgateComeBack, EveryItemStandsOnceAfterBothRuns) {
  const ComeBack& c = GetParam();
  Board board;
  board.WriteSettings(false, false);
  WriteFile(board.work("post.dat"), PostDat(kMemberLine3, kMemberLine4));
  if (!c.arrive(board)) GTEST_SKIP() << "zip or crashwrite (crashmail) is not installed";

  const Outcome first = RunRxgate(board, c.first ? c.first(board) : RunOptions{});
  if (first.exited) {
    ExpectWholeRecords(board);
    ExpectNothingLeft(board);
  }
  if (c.between) c.between(board);
  const Outcome second = RunRxgate(board);
  EXPECT_TRUE(second.exited) << second.output;
  EXPECT_EQ(second.status, c.secondStatus) << first.output << second.output;
  ExpectWholeRecords(board);
  ExpectNothingLeft(board);
  EXPECT_EQ(ReadDoor(board), c.expected) << first.output << second.output;
  const std::string reused = board.work("rxgate.reused");
  EXPECT_EQ(Exists(reused) ? ListDir(reused).size() : 0u, c.kept) << second.output;
  // A third run finds nothing new in what is left.
  RunRxgate(board);
  EXPECT_EQ(ReadDoor(board), c.expected);
  if (c.after) c.after(board);
}

// A gateway message whose item does not decode: its packet is set aside.
Message Undecodable() { return Message().Subject("PROFILE").Text("+begin\r\n+#86)\r\n+`\r\n"); }

// The .BAD files of the door directory, each with its bytes.
std::map<std::string, std::string> SetAside(const Board& board) {
  std::map<std::string, std::string> bad;
  for (const std::string& name : ListDir(board.work())) {
    if (name.size() > 4 && name[name.size() - 4] == '.' && name[name.size() - 3] == 'B') {
      bad[name] = ReadFile(board.work(name));
    }
  }
  return bad;
}

// One packet of each kind of item, and the door that holds them once.
std::vector<Message> OneOfEach() { return {Profile("Ann", 1), Ad("A bike", 2), Note("note one", 3)}; }
const Door kOneOfEach{Once({"Ann"}), Once({"A bike"}), Once({"note one"})};

bool AnyPep(const Board& board) {
  for (const std::string& name : ListDir(board.work())) {
    if (name.ends_with(".PEP")) return true;
  }
  return false;
}

std::vector<Message> Profiles(int count) {
  std::vector<Message> messages;
  for (int i = 0; i < count; ++i) messages.push_back(Profile(Numbered("P", i), 100 + i));
  return messages;
}
std::vector<std::string> ProfileNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(Numbered("P", i));
  return names;
}

std::vector<Message> Notes(int count) {
  std::vector<Message> messages;
  for (int i = 0; i < count; ++i) messages.push_back(Note(Numbered("note ", i), 200 + i));
  return messages;
}
std::vector<std::string> NoteWords(int count) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back(Numbered("note ", i));
  return words;
}

// The same message as another link hands it on: other addresses in its
// packed header, another SEEN-BY line.
Message ThroughAnotherLink(Message message) {
  message.text += "SEEN-BY: 250/1 30\r\n";
  return message;
}
std::string PacketFromAnotherLink(const std::vector<Message>& messages) {
  std::string packet = Packet(messages);
  packet[0] = 30;       // the packet's origin node
  packet[58 + 2] = 30;  // the first message's origin node
  return packet;
}

// Gateway messages as a sender's scanner that gives no MSGIDs writes them,
// with the path they took so far.
std::vector<Message> WithoutMsgids() {
  std::vector<Message> messages = {Echo("PROFILE", ProfileItemText("Fay"), ""),
                                   Echo("CLASSIFIED", ClassifiedItemText("A kite"), "")};
  for (Message& m : messages) m.text += "SEEN-BY: 250/1 10\r\n\x01PATH: 250/10\r\n";
  return messages;
}

INSTANTIATE_TEST_SUITE_P(
    Dupes, RxgateComeBack,
    ::testing::Values(
        ComeBack{"the same bundle still in the inbound",
                 [](const Board& board) {
                   std::string crashwritten;
                   return CrashwritePacket(board, "Cid", crashwritten) &&
                          ZipBundle(board, "0000ABCD.MO0", {{"00000001.PKT", Packet(OneOfEach())},
                                                            {"00000002.PKT", crashwritten}});
                 },
                 {}, {}, Door{Once({"Ann", "Cid"}), kOneOfEach.ads, kOneOfEach.notes}},
        ComeBack{"a .BAD renamed to .PKT once its cause is mended",
                 [](const Board& board) {
                   std::vector<Message> messages = OneOfEach();
                   messages.insert(messages.begin() + 1, Message().Subject("PROFILE").Text("+begin\r\n+#86)\r\n+`\r\n"));
                   WriteFile(board.work("0000ABCD.PKT"), Packet(messages));
                   return true;
                 },
                 {}, [](const Board& board) { rename(board.work("0000ABCD.BAD").c_str(), board.work("0000ABCD.PKT").c_str()); },
                 kOneOfEach, kNotHandled},
        ComeBack{"an item that does not decode, in a bundle that stays in the inbound",
                 [](const Board& board) {
                   std::vector<Message> messages = OneOfEach();
                   messages.push_back(Undecodable());
                   return ZipBundle(board, "0000ABCD.FR0", {{"0000ABCD.PKT", Packet(messages)}});
                 },
                 {}, {}, kOneOfEach, kAllHandled, 0,
                 [](const Board& board) {
                   std::vector<Message> messages = OneOfEach();
                   messages.push_back(Undecodable());
                   EXPECT_EQ(SetAside(board), (std::map<std::string, std::string>{{"0000ABCD.BAD", Packet(messages)}}))
                       << "set aside once, by the first run";
                 }},
        ComeBack{"a .BAD name taken: the packet keeps its own base name",
                 [](const Board& board) {
                   WriteFile(board.work("000000A1.BAD"), "the sysop's");
                   WriteFile(board.work("000000A1.PKT"), Packet({Profile("Ann", 1), Undecodable()}));
                   WriteFile(board.work("000000A2.PKT"), Packet({Undecodable()}));
                   return true;
                 },
                 {}, {}, Door{Once({"Ann"}), {}, {}}, kAllHandled, 0,
                 [](const Board& board) {
                   EXPECT_EQ(SetAside(board), (std::map<std::string, std::string>{
                                                  {"000000A1.BAD", "the sysop's"},
                                                  {"000000A1.B01", Packet({Profile("Ann", 1), Undecodable()})},
                                                  {"000000A2.BAD", Packet({Undecodable()})}}));
                 }},
        ComeBack{"the same message through a second link, a run later",
                 [](const Board& board) {
                   WriteFile(board.work("0000ABCD.PKT"), Packet(OneOfEach()));
                   return true;
                 },
                 {},
                 [](const Board& board) {
                   std::vector<Message> again;
                   for (const Message& m : OneOfEach()) again.push_back(ThroughAnotherLink(m));
                   WriteFile(board.work("0000001E.PKT"), PacketFromAnotherLink(again));
                 },
                 kOneOfEach},
        ComeBack{"without a MSGID the same message through a second link, a run later",
                 [](const Board& board) {
                   WriteFile(board.work("0000ABCD.PKT"), Packet(WithoutMsgids()));
                   return true;
                 },
                 {},
                 [](const Board& board) {
                   std::vector<Message> again;
                   for (Message m : WithoutMsgids()) {
                     m.text += "\x01PATH: 250/10 250/30\r\n";
                     again.push_back(ThroughAnotherLink(m));
                   }
                   WriteFile(board.work("0000001E.PKT"), PacketFromAnotherLink(again));
                 },
                 Door{Once({"Fay"}), Once({"A kite"}), {}}},
        ComeBack{"a store emptied between runs is said, and what it held comes again",
                 [](const Board& board) {
                   return ZipBundle(board, "0000ABCD.FR0", {{"00000001.PKT", Packet({Profile("Kim", 70)})}});
                 },
                 {}, [](const Board& board) { WriteFile(board.work(".rxgate.dupes"), ""); },
                 Door{{{"Kim", 2}}, {}, {}}, kNotHandled},
        ComeBack{"a MSGID sent again with another text is kept for the sysop, a true duplicate passed by",
                 [](const Board& board) {
                   WriteFile(board.work("0000ABCD.PKT"), Packet({Profile("Hal", 50)}));
                   return true;
                 },
                 {},
                 [](const Board& board) {
                   // An upstream whose serials started again.
                   WriteFile(board.work("0000ABCE.PKT"),
                             Packet({Echo("PROFILE", ProfileItemText("Ida"), Msgid(50)), Profile("Hal", 50)}));
                 },
                 Door{Once({"Hal"}), {}, {}}, kNotHandled, 1},
        ComeBack{"a record the door appended is not taken for a new message's alike",
                 [](const Board& board) {
                   WriteFile(board.work("0000ABCD.PKT"), Packet({Profile("Jo", 60)}));
                   return true;
                 },
                 {},
                 [](const Board& board) {
                   // The door adds the same record, and a second member
                   // sends the same profile under a MSGID of their own.
                   const std::string profiles = ReadFile(board.work("profile.dat"));
                   WriteFile(board.work("profile.dat"), profiles + profiles);
                   WriteFile(board.work("0000ABCE.PKT"), Packet({Profile("Jo", 61)}));
                 },
                 Door{{{"Jo", 3}}, {}, {}}},
        ComeBack{"the same messages in two packets of one run",
                 [](const Board& board) {
                   WriteFile(board.work("0000ABCD.PKT"), Packet(OneOfEach()));
                   std::vector<Message> again;
                   for (const Message& m : OneOfEach()) again.push_back(ThroughAnotherLink(m));
                   WriteFile(board.work("0000001E.PKT"), PacketFromAnotherLink(again));
                   return true;
                 },
                 {}, {}, kOneOfEach},
        ComeBack{"a .OUT read for two packets that differ only in case",
                 [](const Board& board) {
                   WriteFile(board.work("0000abcd.pkt"), Packet({}));
                   WriteFile(board.work("0000ABCD.PKT"), Packet({}));
                   WriteFile(board.work("0000ABCD.OUT"), Packet(OneOfEach()));
                   return true;
                 },
                 {}, {}, kOneOfEach},
        ComeBack{"a rerun after a kill once the records are appended",
                 [](const Board& board) {
                   WriteFile(board.work("0000ABCD.PKT"), Packet(Profiles(60)));
                   return true;
                 },
                 [](const Board& board) {
                   const std::string path = board.work("profile.dat");
                   return KillWhen([path] { return FileSize(path) >= 60 * static_cast<off_t>(kProfileLength); });
                 },
                 {}, Door{Once(ProfileNames(60)), {}, {}}},
        ComeBack{"a rerun after a kill as net messages get their names",
                 [](const Board& board) {
                   WriteFile(board.work("0000ABCD.PKT"), Packet(Notes(30)));
                   return true;
                 },
                 [](const Board& board) { return KillWhen([&board] { return AnyPep(board); }); }, {},
                 Door{{}, {}, Once(NoteWords(30))}},
        ComeBack{"two messages with the same text and their own MSGIDs are two",
                 [](const Board& board) {
                   return ZipBundle(board, "0000ABCD.TU0",
                                    {{"00000001.PKT", Packet({Profile("Dee", 10), Profile("Dee", 11),
                                                              Note("twice", 12), Note("twice", 13)})}});
                 },
                 {}, {}, Door{{{"Dee", 2}}, {}, {{"twice", 2}}}},
        ComeBack{"without a MSGID the same header and text are the same message",
                 [](const Board& board) {
                   Message first = Echo("PROFILE", ProfileItemText("Eve"), "");
                   Message second = Echo("CLASSIFIED", ClassifiedItemText("A boat"), "");
                   // The same text written on another day is another message.
                   std::string otherDay = Packet({first});
                   otherDay[58 + 14] = '1';
                   return ZipBundle(board, "0000ABCD.WE0",
                                    {{"00000001.PKT", Packet({first, second})}, {"00000002.PKT", otherDay}});
                 },
                 {}, {}, Door{{{"Eve", 2}}, Once({"A boat"}), {}}}),
    gate::testing::NamedByDescription());

// SIGKILL at random moments of a long toss (many packets, unpacked from
// bundles that stay in the inbound or lying in the door directory), each
// kill followed by another run, the last run going to its end: every item
// stands in the door's files exactly once. A kill inside a write may leave
// the last record cut short (the kernel stops a write at a page boundary
// for a killed process); the next run's append writes over it, so the
// records are whole once a run has ended. A run that ends before its kill
// gets new packets for the runs after it.
TEST(RxgateKilled, AtRandomMomentsEveryItemStandsOnceAfterTheLastRun) {
  if (system("command -v zip >/dev/null") != 0) GTEST_SKIP() << "zip is not installed";
  std::mt19937_64 random(gate::testing::TestSeed());

  // Of every ten items: six profiles, two ads, a net message for the
  // member and one for nobody here; every fifth profile without a MSGID.
  // Packet p of the run's arrivals; expected gets what it holds.
  int serial = 1000;
  auto items = [&](int packet, Door& expected) {
    std::vector<Message> messages;
    for (int i = 0; i < 40; ++i) {
      const std::string name = Numbered("K", packet) + Numbered("-", i);
      switch (i % 10) {
        case 6: case 7:
          messages.push_back(Ad(name, ++serial));
          ++expected.ads[name];
          break;
        case 8:
          messages.push_back(Note(name, ++serial));
          ++expected.notes[name];
          break;
        case 9:
          messages.push_back(Note(name, ++serial, true));
          break;
        default:
          messages.push_back(i % 5 == 0 ? Echo("PROFILE", ProfileItemText(name), "") : Profile(name, ++serial));
          ++expected.profiles[name];
      }
    }
    return Packet(messages);
  };
  auto packetName = [](int packet) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", packet);
    return std::string(name);
  };
  // Two bundles of six packets, and 30 packets in the door directory.
  int packets = 0;
  auto arrive = [&](const Board& board, Door& expected) {
    WriteFile(board.work("post.dat"), PostDat(kMemberLine3, kMemberLine4));
    for (const char* bundle : {"0000ABCD.MO0", "0000ABCD.TU0"}) {
      std::map<std::string, std::string> bundled;
      for (int i = 0; i < 6; ++i, ++packets) bundled[packetName(packets)] = items(packets, expected);
      ASSERT_TRUE(ZipBundle(board, bundle, bundled));
    }
    for (int i = 0; i < 30; ++i, ++packets) WriteFile(board.work(packetName(packets)), items(packets, expected));
  };

  // How far a run has come, as seen from outside: the items in the door's
  // files, the packets moved in from the bundles and the packets gone.
  auto itemsInDoor = [](const Board& board) {
    long items = FileSize(board.work("profile.dat")) / static_cast<off_t>(kProfileLength) +
                 FileSize(board.work("match.ad")) / static_cast<off_t>(kClassifiedLength);
    for (const std::string& name : ListDir(board.work())) items += name.size() == 12 && name.ends_with(".PEP");
    return items;
  };
  auto packetsInWork = [](const Board& board) {
    std::set<std::string> names;
    for (const std::string& name : ListDir(board.work())) {
      if (name.ends_with(".PKT")) names.insert(name);
    }
    return names;
  };
  auto itemsExpected = [](const Door& door) {
    long items = 0;
    for (const auto* kind : {&door.profiles, &door.ads, &door.notes}) {
      for (const auto& [name, count] : *kind) items += count;
    }
    return items;
  };

  Board board;
  board.WriteSettings(false, false);
  Door expected;
  arrive(board, expected);
  // Each kill falls at a step drawn from those the run has still to take
  // and a twentieth more: most fall inside the run, wherever its time goes
  // (unpacking, tossing, removing); the others let it end, and new packets
  // arrive for the runs after it. The runs go on until twelve were killed.
  // The bundles stay in the inbound: each run unpacks their packets again
  // (and removes them, as it knows them).
  constexpr long kBundledPackets = 12;
  int killed = 0;
  for (int run = 0; run < 40 && killed < 12; ++run) {
    const long itemsBefore = itemsInDoor(board);
    std::set<std::string> seen = packetsInWork(board);
    const long there = static_cast<long>(seen.size());
    const long steps = itemsExpected(expected) - itemsBefore + there + 2 * kBundledPackets;
    const long killAt = steps > 0 ? std::uniform_int_distribution<long>(0, steps + steps / 20)(random) : -1;
    const Outcome outcome = RunRxgate(board, KillWhen([&] {
      const std::set<std::string> now = packetsInWork(board);
      seen.insert(now.begin(), now.end());
      const long came = static_cast<long>(seen.size()) - there;
      const long gone = static_cast<long>(seen.size() - now.size());
      return killAt >= 0 && itemsInDoor(board) - itemsBefore + came + gone >= killAt;
    }));
    std::printf("run %d: kill at step %ld of %ld: %s\n", run, killAt, steps,
                outcome.signal == SIGKILL ? "killed" : "ran to the end");
    if (outcome.signal == SIGKILL) {
      ++killed;
    } else {
      ExpectWholeRecords(board);
      EXPECT_EQ(outcome.status, kAllHandled) << outcome.output;
      ExpectNothingLeft(board);
      for (int i = 0; i < 30; ++i, ++packets) WriteFile(board.work(packetName(packets)), items(packets, expected));
    }
  }
  EXPECT_EQ(killed, 12) << "a kill before a run's last step falls inside the run";
  const Outcome last = RunRxgate(board);
  EXPECT_EQ(last.status, kAllHandled) << last.output;
  ExpectWholeRecords(board);
  ExpectNothingLeft(board);
  EXPECT_EQ(ReadDoor(board), expected) << killed << " runs killed";
  for (const std::string& name : ListDir(board.work())) {
    EXPECT_FALSE(name.ends_with(".PKT") || name.ends_with(".BAD")) << name;
  }
  // The bundles stay in the inbound: the next run passes them by.
  EXPECT_EQ(RunRxgate(board).status, kAllHandled);
  EXPECT_EQ(ReadDoor(board), expected);
}

}  // namespace
}  // namespace faults

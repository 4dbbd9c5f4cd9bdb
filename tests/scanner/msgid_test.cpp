// The MSGID serials a scan gives and keeps: the counter's floors (the
// file, the clock, the clock plus the lead for a lost file), its lock that
// two bases of one address share, and the record that gives a message sent
// again the serial it had, and a new message never an old one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/fake_clock.h"
#include "tests/support/recording_disk.h"
#include "tests/support/temp_dir.h"
#include "scanner/durable_file.h"
#include "scanner/msgid_record.h"
#include "scanner/msgid_serial.h"

namespace scan {
namespace {

using gate::testing::FakeClock;
using gate::testing::RecordingDisk;
using gate::testing::TempDir;
using namespace std::chrono_literals;

constexpr std::time_t kNow = 0x6b28e12a;

std::optional<SerialCounter> Take(const std::string& path, std::time_t now, uint64_t atLeast,
                                  std::string& why, bool* held = nullptr) {
  FakeClock clock({2026, 12, 21, 1, 58, 38});
  bool heldElsewhere = false;
  auto counter = SerialCounter::Take(path, now, atLeast, clock, 2s, heldElsewhere, why);
  if (held) *held = heldElsewhere;
  return counter;
}

struct FloorCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file
  uint64_t atLeast;
  uint64_t first;
  bool restarted;
};

TEST(SerialCounter, GoesOnFromTheFileTheClockOrPastTheLeadWhenLost) {
  for (const FloorCase& c : {
           FloorCase{"Missing", std::nullopt, 0, kNow + kSerialLead, true},
           FloorCase{"Empty", "", 0, kNow + kSerialLead, true},
           FloorCase{"ZerosOfAPowerCut", std::string(9, '\0'), 0, kNow + kSerialLead, true},
           FloorCase{"AheadOfTheClock", "7000000a\n", 0, 0x7000000a, false},
           FloorCase{"BehindTheClock", "00001000\n", 0, kNow, false},
           FloorCase{"WithoutItsLineEnd", "7000000a", 0, 0x7000000a, false},
           // A serial the record holds is never given again.
           FloorCase{"BehindTheRecord", "6b28e12a\n", 0x6b290000, 0x6b290000, false},
           FloorCase{"LostButTheRecordIsFurther", std::nullopt, 0x7fff0000, 0x7fff0000, true}}) {
    TempDir dir;
    if (c.file) dir.Write("gatescan.serial", *c.file);
    std::string why;
    auto counter = Take(dir / "gatescan.serial", kNow, c.atLeast, why);
    ASSERT_TRUE(counter) << c.name << ": " << why;
    EXPECT_EQ(counter->first(), c.first) << c.name;
    EXPECT_EQ(counter->restarted(), c.restarted) << c.name;
    ASSERT_EQ(counter->Give(), c.first) << c.name;
    ASSERT_EQ(counter->Give(), c.first + 1) << c.name;
    RecordingDisk disk;
    EXPECT_TRUE(counter->Commit(disk).ok()) << c.name;
    EXPECT_EQ(dir.Read("gatescan.serial"), SerialText(static_cast<uint32_t>(c.first + 2)) + "\n");
    // In place, synced: no name to sync.
    EXPECT_EQ(disk.Ops(), (std::vector<std::string>{"writeat " + (dir / "gatescan.serial"),
                                                    "sync " + (dir / "gatescan.serial")}));
  }
}

// A scan of 3,000 runs its serials past the clock; with the file lost a
// scan a second later must not give them again.
TEST(SerialCounter, ALostFileGivesNoSerialOfAScanThatRanAheadOfTheClock) {
  TempDir dir;
  dir.Write("gatescan.serial", SerialText(kNow - 600) + "\n");
  std::string why;
  std::vector<uint32_t> first;
  {
    auto counter = Take(dir / "gatescan.serial", kNow, 0, why);
    ASSERT_TRUE(counter) << why;
    for (int i = 0; i < 3000; ++i) first.push_back(*counter->Give());
    RecordingDisk disk;
    ASSERT_TRUE(counter->Commit(disk).ok());
    EXPECT_EQ(disk.Ops().size(), 2u);  // written in place and synced
  }
  ASSERT_EQ(std::remove((dir / "gatescan.serial").c_str()), 0);
  auto again = Take(dir / "gatescan.serial", kNow + 1, 0, why);
  ASSERT_TRUE(again) << why;
  EXPECT_GT(again->first(), first.back());
}

TEST(SerialCounter, LeavesAFileThatHoldsSomethingElseAndStopsBeforeThirtyTwoBits) {
  TempDir dir;
  dir.Write("gatescan.serial", "banana\n");
  std::string why;
  EXPECT_FALSE(Take(dir / "gatescan.serial", kNow, 0, why));
  EXPECT_EQ(why, dir / "gatescan.serial" + " does not hold a serial (8 hexadecimal digits); it is left as it is");
  EXPECT_EQ(dir.Read("gatescan.serial"), "banana\n");

  dir.Write("gatescan.serial", "fffffffe\n");
  auto counter = Take(dir / "gatescan.serial", kNow, 0, why);
  ASSERT_TRUE(counter) << why;
  EXPECT_EQ(counter->Give(), 0xfffffffeu);
  EXPECT_EQ(counter->Give(), std::nullopt);

  ASSERT_EQ(symlink("elsewhere", (dir / "linked.serial").c_str()), 0);
  EXPECT_FALSE(Take(dir / "linked.serial", kNow, 0, why));
  EXPECT_EQ(why, "cannot open " + (dir / "linked.serial") + ": it is a symbolic link");
}

// Two bases of one address share the file: a scan waits while the other
// holds it, takes it once it is let go, and reads what the other kept.
TEST(SerialCounter, ScansSharingTheFileTakeTurns) {
  TempDir dir;
  const std::string path = dir / "shared.serial";
  std::string why;
  auto first = Take(path, kNow, 0, why);
  ASSERT_TRUE(first) << why;
  for (int i = 0; i < 5; ++i) first->Give();

  bool held = false;
  EXPECT_FALSE(Take(path, kNow, 0, why, &held));
  EXPECT_TRUE(held);
  EXPECT_EQ(why, "another scan still holds " + path + " after 2 s");

  // Let go a moment into the wait, after its new value replaced the file.
  FakeClock clock({2026, 12, 21, 1, 58, 38});
  clock.onSleep = [&] {
    if (clock.sleeps.size() == 3 && first) {
      RecordingDisk disk;
      ASSERT_TRUE(first->Commit(disk).ok());
      first.reset();
    }
  };
  bool heldElsewhere = false;
  auto second = SerialCounter::Take(path, kNow, 0, clock, 2s, heldElsewhere, why);
  ASSERT_TRUE(second) << why;
  EXPECT_EQ(second->first(), kNow + kSerialLead + 5);
  EXPECT_FALSE(second->restarted());
}

HudsonHeader Message(uint16_t number, std::string date = "03-14-94") {
  HudsonHeader h;
  h.number = number;
  h.date = std::move(date);
  h.time = "07:05";
  h.to = h.from = "DUETLINK";
  h.subject = "PROFILE";
  return h;
}

TEST(MessageKey, TellsANewMessageOfAnOldNumberFromTheOldOne) {
  const MessageKey key = KeyOf(Message(7), "+begin 644 x\r\n");
  EXPECT_EQ(KeyOf(Message(7), "+begin 644 x\r\n"), key);
  EXPECT_NE(KeyOf(Message(8), "+begin 644 x\r\n"), key);
  EXPECT_NE(KeyOf(Message(7, "03-15-94"), "+begin 644 x\r\n"), key);
  EXPECT_NE(KeyOf(Message(7), "+begin 644 y\r\n"), key);
  HudsonHeader other = Message(7);
  other.subject = "MESSAGE";
  EXPECT_NE(KeyOf(other, "+begin 644 x\r\n"), key);
  // Fields are told apart by their lengths, not only by their bytes.
  HudsonHeader moved = Message(7);
  moved.to = "DUETLIN";
  moved.from = "KDUETLINK";
  EXPECT_NE(KeyOf(moved, "+begin 644 x\r\n"), key);
}

// The record of board 1 a file of these bytes holds, with the count of
// its lines that do not read.
std::optional<MsgidRecord> RecordOf(const TempDir& dir, const std::string& bytes, size_t& damaged) {
  dir.Write("gatescan.msgids", bytes);
  std::optional<MsgidRecord> record;
  const gate::Status read = MsgidRecord::Read(dir.path(), 1, record);
  EXPECT_TRUE(read.ok() && record) << read.ToString();
  damaged = record ? record->damaged() : 0;
  return record;
}

constexpr std::string_view kVersionLine = "gatescan-msgids 1\n";

// The record read here was written before the version line: it reads as
// before and gets the line when written anew.
TEST(MsgidRecord, GivesAMessageSentAgainItsSerialAndKeepsOnlyWhatIsNeeded) {
  TempDir dir;
  size_t damaged = 0;
  auto record =
      RecordOf(dir, "2 9 00000000000000aa 00000001\nnot a line\n1 3 00000000000000bb 6b28e100\n", damaged);
  ASSERT_TRUE(record);
  EXPECT_EQ(damaged, 1u);
  EXPECT_EQ(record->Highest(), 0x6b28e100u);
  EXPECT_EQ(record->Find({3, 0xbb}), 0x6b28e100u);
  EXPECT_EQ(record->Find({3, 0xbc}), std::nullopt);  // a new message under an old number
  EXPECT_EQ(record->Find({9, 0xaa}), std::nullopt);  // board 2's

  // Message 3 goes again; message 4 is new; the line of a message that is
  // no longer waiting is not written again.
  EXPECT_TRUE(record->DropsLines());  // nothing given yet
  record->Give({3, 0xbb}, 0x6b28e100, false);
  EXPECT_FALSE(record->DropsLines());
  record->Give({4, 0xcc}, 0x6b28e12a, true);
  RecordingDisk disk;
  ASSERT_TRUE(ReplaceFile(&disk, record->path(), record->Content()).ok());
  EXPECT_EQ(dir.Read("gatescan.msgids"),
            std::string(kVersionLine) +
                "highest 6b28e12a\n2 9 00000000000000aa 00000001\n1 3 00000000000000bb 6b28e100\n"
                "1 4 00000000000000cc 6b28e12a\n");
  EXPECT_EQ(disk.Ops(), std::vector<std::string>{"sync " + (dir / "gatescan.msgids.new")});

  // Never listed: the new serial's line goes, synced with its folder; the
  // highest serial given stays known.
  RecordingDisk forget;
  ASSERT_TRUE(record->ForgetNew(forget).ok());
  EXPECT_EQ(dir.Read("gatescan.msgids"),
            std::string(kVersionLine) +
                "highest 6b28e12a\n2 9 00000000000000aa 00000001\n1 3 00000000000000bb 6b28e100\n");
  EXPECT_EQ(forget.Ops(), (std::vector<std::string>{"sync " + (dir / "gatescan.msgids.new"),
                                                    "syncdir " + dir.path()}));

  // The next scan sends message 5 alone: message 3's line goes.
  std::optional<MsgidRecord> next;
  const gate::Status read = MsgidRecord::Read(dir.path(), 1, next);
  ASSERT_TRUE(read.ok() && next) << read.ToString();
  EXPECT_EQ(next->damaged(), 0u);
  EXPECT_EQ(next->Highest(), 0x6b28e12au);
  next->Give({5, 0xdd}, 0x6b28e12b, true);
  EXPECT_TRUE(next->DropsLines());
  EXPECT_EQ(next->Content(), std::string(kVersionLine) +
                                 "highest 6b28e12b\n2 9 00000000000000aa 00000001\n1 5 00000000000000dd 6b28e12b\n");
}

TEST(MsgidRecord, ReadsItsVersionAndRefusesOneItDoesNotKnowLeavingItAsItIs) {
  TempDir dir;
  size_t damaged = 0;
  auto record = RecordOf(dir, std::string(kVersionLine) + "highest 6b28e12a\n1 3 00000000000000bb 6b28e100\n",
                         damaged);
  ASSERT_TRUE(record);
  EXPECT_EQ(damaged, 0u);
  EXPECT_EQ(record->Highest(), 0x6b28e12au);
  EXPECT_EQ(record->Find({3, 0xbb}), 0x6b28e100u);
  // A version line anywhere but first is a line that does not read.
  record = RecordOf(dir, "1 3 00000000000000bb 6b28e100\n" + std::string(kVersionLine), damaged);
  ASSERT_TRUE(record);
  EXPECT_EQ(damaged, 1u);

  struct Case {
    const char* firstLine;
    const char* words;
  };
  for (const Case& c : {Case{"gatescan-msgids 2", "it is of version 2, which this gatescan does not know (a later "
                                                  "gatescan wrote it); it is left as it is"},
                        Case{"gatescan-msgids 1 more", "its version line does not read; it is left as it is"},
                        Case{"gatescan-msgids ", "its version line does not read; it is left as it is"}}) {
    const std::string bytes = std::string(c.firstLine) + "\nhighest 6b28e12a\n";
    dir.Write("gatescan.msgids", bytes);
    std::optional<MsgidRecord> refused;
    const gate::Status read = MsgidRecord::Read(dir.path(), 1, refused);
    EXPECT_FALSE(read.ok() || refused) << c.firstLine;
    EXPECT_EQ(read.ToString(), "cannot read " + (dir / "gatescan.msgids") + ": " + c.words);
    EXPECT_EQ(dir.Read("gatescan.msgids"), bytes);
  }
}

TEST(MsgidRecord, LeavesOutALineAPowerCutCutShort) {
  TempDir dir;
  size_t damaged = 0;
  auto record = RecordOf(dir, "1 3 00000000000000bb 6b28e100\n1 4 00000000000000cc 6b2", damaged);
  ASSERT_TRUE(record);
  EXPECT_EQ(damaged, 1u);
  EXPECT_EQ(record->Find({3, 0xbb}), 0x6b28e100u);
  EXPECT_EQ(record->Find({4, 0xcc}), std::nullopt);

  TempDir other;
  ASSERT_EQ(mkfifo((other / "gatescan.msgids").c_str(), 0644), 0);
  std::optional<MsgidRecord> fifo;
  const gate::Status read = MsgidRecord::Read(other.path(), 1, fifo);
  EXPECT_FALSE(read.ok() || fifo);
  EXPECT_EQ(read.ToString(), "cannot read " + (other / "gatescan.msgids") + ": it is a FIFO");
}

}  // namespace
}  // namespace scan

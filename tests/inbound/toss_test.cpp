// The tosses: where a record lands in a door file, what is refused, and
// how net messages are named and kept.
#include "inbound/toss.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <vector>

#include <cmath>

#include "common/door_records.h"
#include "inbound/once/dupe_store_format.h"
#include "common/event_log.h"
#include "common/le.h"
#include "inbound/items/net_message_name.h"
#include "tests/support/case_table.h"
#include "inbound/packets/packet_commit.h"
#include "inbound/packets/process_packet.h"
#include "tests/inbound/rx_packet_fixture.h"

namespace gate::rx {
namespace {

using testing::GatewayBody;
using testing::CrLfLines;
using testing::GatewayEncode;
using testing::ItemLines;
using testing::ItemMessage;
using testing::Message;
using testing::Packet;
using testing::RecordOf;

// Writes packets into the current directory, has ProcessPacket toss their items, and checks the
// door files, the screen rows and the name each packet ends up with. A test puts down the old door
// files it needs, calls Run, which also commits the packet, and then reads the files back. Tests
// that need a limit or a permission in force for the tossing alone write the packet first and call
// ProcessPacket themselves. run_ and phase_ keep their state from one packet to the next, so
// numbers go on counting and somethingNotHandled stays set within a test.
class TossTest : public testing::PacketTest {
 protected:
  // Reads the packet, then makes final what its items became as the end of
  // the packet phase does (net messages get their .PEP names), but leaves
  // the packet.
  void Run(const std::vector<Message>& messages, const std::string& name = "0000abcd.pkt") {
    Write(name, Packet(messages));
    ProcessPacket(run_, phase_, name);
    // ProcessPacket has just put this packet at the end of packetsRead, so back() is the one to
    // commit. Before that call the list could be empty.
    CommitPacket(run_, phase_, phase_.packetsRead.back());
  }
  const std::vector<std::string> profile_ = ItemLines(ProfileLayout());
  // Built from profile_, which must therefore stay declared before it.
  const std::string record_ = RecordOf(ProfileLayout(), profile_);
};

template <typename Case>
using TossCaseTest = gate::testing::CaseTest<TossTest, Case>;

// A profile's item lines with the last one left out, and with field 6 (a
// 16-bit number) holding too large a number.
std::vector<std::string> ProfileLinesOneShort() {
  std::vector<std::string> lines = ItemLines(ProfileLayout());
  lines.pop_back();
  return lines;
}
std::vector<std::string> ProfileLinesWithANumberTooBig() {
  std::vector<std::string> lines = ItemLines(ProfileLayout());
  // Index 5 is field 6. A signed 16-bit number ends at 32767, so 40000 is read well enough as a
  // number but cannot be stored.
  lines[5] = "40000";
  return lines;
}

// An old profile.dat of length bytes, and where the new record goes.
struct OldProfiles {
  // A profile record is 990 bytes, and offset is length rounded down to a multiple of that: 2475
  // is two records and a half, so the new one goes at 1980.
  size_t length;
  size_t offset;
};
using ProfileAppendTest = TossCaseTest<OldProfiles>;

TEST_P(ProfileAppendTest, ProfileGoesRightAfterTheLastWholeRecord) {
  const OldProfiles& c = GetParam();
  std::string old(c.length, '\0');
  // The pattern depends on the position, and 990 is not a multiple of 26, so old bytes moved by a
  // whole record would show as well.
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 26);
  if (c.length > 0) Write("PROFILE.DAT", old);
  Run({ItemMessage("PROFILE", profile_)});
  // An old file is found whatever the case of its name and goes on under it; when there is none, a
  // new one is made in lower case.
  std::string now = Read(c.length > 0 ? "PROFILE.DAT" : "profile.dat");
  // A broken record at the end is overwritten, not kept: 1485 bytes become 990 + 990 = 1980, and
  // 989 bytes become 990.
  ASSERT_EQ(now.size(), c.offset + kProfileRecordLength);
  EXPECT_EQ(now.substr(0, c.offset), old.substr(0, c.offset));  // whole records untouched
  EXPECT_TRUE(now.substr(c.offset) == record_);
  EXPECT_FALSE(run_.somethingNotHandled);
}

INSTANTIATE_TEST_SUITE_P(Toss, ProfileAppendTest,
                         ::testing::Values(OldProfiles{0, 0}, OldProfiles{9900, 9900}, OldProfiles{1485, 990},
                                           OldProfiles{2475, 1980}, OldProfiles{989, 0}),
                         [](const auto& info) { return "OldFileOf" + std::to_string(info.param.length) + "Bytes"; });

TEST_F(TossTest, TwoProfilesAreNumberedOneAndTwo) {
  Run({ItemMessage("PROFILE", profile_), ItemMessage("PROFILE", ItemLines(ProfileLayout(), 7))});
  // The second profile writes over the first one's row, so the first message can be found only
  // among the writes the sink has kept.
  EXPECT_TRUE(sink_.WroteAt(22, 1, "Tossing profile Record #:  1"));
  EXPECT_EQ(Row(22), "Tossing profile Record #:  2");
  EXPECT_EQ(screen_.At(22, 1).fg, kWhite);
  // The counter holds the number the next profile will get, so it is 3 after two.
  EXPECT_EQ(phase_.profileNumber, 3);
  EXPECT_EQ(Read("profile.dat"), record_ + RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), 7)));
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000abcd.pkt", "profile.dat"}));
}

TEST_F(TossTest, ClassifiedKeepsItsNumberExactly) {
  std::vector<std::string> lines = ItemLines(ClassifiedLayout());
  const double price = 1234567.8901234567;
  lines[0] = FormatFloat(price);
  Run({ItemMessage("CLASSIFIED", lines)});
  EXPECT_EQ(Row(21), "Tossing Classified Ad #:  1");
  EXPECT_EQ(screen_.At(21, 1).fg, kLightBlue);
  std::string ad = Read("match.ad");
  ASSERT_EQ(ad.size(), kClassifiedRecordLength);
  // Compared for exact equality: the text FormatFloat makes must hold enough digits to give the
  // same double back when it is read.
  EXPECT_EQ(GetF64(reinterpret_cast<const uint8_t*>(ad.data())), price);
  EXPECT_EQ(ad.substr(8, 10), "T2        ");
  // The last 12 bytes are text padded with blanks. With 468 bytes before them, the record is 480
  // long.
  EXPECT_EQ(ad.substr(468), "NONE        ");
  EXPECT_EQ(phase_.adNumber, 2);
}

struct UnfitItem {
  const char* name;
  Message message;
};
using UnfitItemTest = TossCaseTest<UnfitItem>;

TEST_P(UnfitItemTest, ItemsThatDoNotFitTheirRecordAreNotAppended) {
  // With one whole record there already, a part of the unfit item would show as a changed length
  // or as a shifted second record.
  Write("profile.dat", record_);
  Run({GetParam().message, ItemMessage("PROFILE", profile_)});
  // The good item after it is still tossed; the packet is kept.
  EXPECT_EQ(Read("profile.dat"), record_ + record_);
  // One refused item is enough to keep the packet under its .BAD name, though the other item is
  // already in the door file.
  EXPECT_TRUE(run_.somethingNotHandled);
  EXPECT_EQ(Row(19), "Kept packet as 0000ABCD.BAD: 1 item could not be handled");
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.BAD", "profile.dat"}));
}

INSTANTIATE_TEST_SUITE_P(Toss, UnfitItemTest,
                         ::testing::Values(UnfitItem{"one line short", ItemMessage("PROFILE", ProfileLinesOneShort())},
                                           UnfitItem{"a number beyond its field",
                                                     ItemMessage("PROFILE", ProfileLinesWithANumberTooBig())},
                                           UnfitItem{"nothing to decode", Message().Text("+no header here\r\n")}),
                         gate::testing::NamedByDescription());

TEST_F(TossTest, DoorFileThatCannotBeWrittenKeepsThePacket) {
  // A directory under the door file's name cannot be opened for writing, even by root, so this
  // case needs no skip. The file inside shows that the directory was not cleared away to make
  // room.
  std::filesystem::create_directory("Profile.Dat");
  Write("Profile.Dat/inside", "x");
  Run({ItemMessage("PROFILE", profile_)});
  EXPECT_TRUE(run_.somethingNotHandled);
  EXPECT_EQ(Read("Profile.Dat/inside"), "x");
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.BAD", "Profile.Dat"}));
}

TEST_F(TossTest, ReadOnlyDoorFileIsLeftAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
  // Less than one record, so a new record would go at offset 0, over this text. The unchanged text
  // shows that nothing was written before the failure.
  Write("match.ad", "half a record");
  chmod("match.ad", 0444);
  Run({ItemMessage("CLASSIFIED", ItemLines(ClassifiedLayout()))});
  EXPECT_EQ(Read("match.ad"), "half a record");
  EXPECT_TRUE(run_.somethingNotHandled);
}

TEST_F(TossTest, RecordCutShortByAFullDiskIsTakenBack) {
  // A file size limit makes the write come out short, as a full disk does.
  std::string old(1485, 'h');
  Write("profile.dat", old);
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // come back short or fail with an error, which is what the code under test has to deal with.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  // The record would go at 990 and end at 1980. With the limit at 1700 the write stops after 710
  // bytes, in the middle of the record.
  limit.rlim_cur = 1700;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Run({ItemMessage("PROFILE", profile_)});
  // The limit holds for each file this process writes, so it is lifted before anything else is
  // done. The hard limit was left alone, so the old soft limit can be set again without privilege.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  // The write had gone over the 495 bytes behind the first record, so cutting the file back is not
  // enough: those bytes must be put back as well.
  EXPECT_EQ(Read("profile.dat"), old);  // the half record too
  EXPECT_TRUE(run_.somethingNotHandled);
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.BAD", "profile.dat"}));
}

// Records go into their door file many at a time; a write that fails
// takes back only its own records, and the packet is kept.
TEST_F(TossTest, RecordsWrittenTogetherFailTogether) {
  // A write takes 1 MiB of records: 1,060 profiles.
  constexpr size_t kPerWrite = 1060;
  constexpr size_t kCount = 2 * kPerWrite + 100;
  std::vector<Message> messages;
  // Each its own: a name of its own over a few seeds (whose numbers fit).
  auto lines = [](size_t i) {
    std::vector<std::string> item = ItemLines(ProfileLayout(), static_cast<int>(i % 100));
    // Printed, not "P" + a temporary: g++ 12's -Wrestrict misfires on that.
    char name[24];
    std::snprintf(name, sizeof name, "P%zu", i);
    item[0] = name;
    return item;
  };
  for (size_t i = 0; i < kCount; ++i) messages.push_back(ItemMessage("PROFILE", lines(i)));
  Run(messages);
  std::string all = Read("profile.dat");
  ASSERT_EQ(all.size(), kCount * kProfileRecordLength);
  EXPECT_TRUE(all.substr((kCount - 1) * kProfileRecordLength) == RecordOf(ProfileLayout(), lines(kCount - 1)));
  EXPECT_FALSE(run_.somethingNotHandled);
  std::filesystem::remove("profile.dat");

  // Room for 140 records more than a write: the second write does not
  // fit, the third does. The same messages on a board of their own, which has not tossed
  // them yet.
  std::filesystem::remove(dupes::kFileName);
  std::filesystem::remove(dupes::kAppendingFileName);
  phase_ = {};
  Write("0000abcd.pkt", Packet(messages));
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = (kPerWrite + 140) * kProfileRecordLength;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(Read("profile.dat").size(), (kPerWrite + 100) * kProfileRecordLength);
  EXPECT_EQ(Row(19), "Kept packet as 0000ABCD.BAD: " + std::to_string(kPerWrite) + " items could not be handled");
}

// A net message: four lines, the third and fourth naming the member.
std::vector<std::string> NetMessage(std::string third, std::string fourth) {
  return {"From: a member far away", "Subject: hello", std::move(third), std::move(fourth), "Hello there."};
}

std::string PostRecord(std::string_view line4, std::string_view line3) {
  std::string record(kPostRecordLength, ' ');
  record.replace(kPostLine4Offset, line4.size(), line4);
  record.replace(kPostLine3Offset, line3.size(), line3);
  return record;
}

struct NetMessageFor {
  const char* name;
  std::vector<std::string> lines;
  bool madePep;
};
using NetMessageForTest = TossCaseTest<NetMessageFor>;

TEST_P(NetMessageForTest, NetMessageStaysOnlyForAMemberOfPostDat) {
  const NetMessageFor& c = GetParam();
  Write("POST.DAT", PostRecord("Someone", "Else") + PostRecord("SMITH", "jOhN"));
  Run({ItemMessage("MESSAGE", c.lines)});
  EXPECT_EQ(Row(21), "Tossing NetMessage");
  EXPECT_EQ(screen_.At(21, 1).fg, kYellow);
  EXPECT_EQ(Exists("33140507.PEP"), c.madePep);
  if (c.madePep) {
    // The decoded message, and the NUL bytes that completed its last group.
    std::string text = CrLfLines(c.lines);
    text.resize((text.size() + 2) / 3 * 3, '\0');
    EXPECT_EQ(Read("33140507.PEP"), text);
  }
  EXPECT_FALSE(run_.somethingNotHandled);
  std::vector<std::string> left{"0000abcd.pkt", "POST.DAT"};
  if (c.madePep) left.insert(left.begin() + 1, "33140507.PEP");
  EXPECT_EQ(Files(), left);
}

INSTANTIATE_TEST_SUITE_P(
    Toss, NetMessageForTest,
    ::testing::Values(NetMessageFor{"lines 3 and 4 in other case and padded", NetMessage("john   ", "Smith"), true},
                      NetMessageFor{"names the other way round", NetMessage("Smith", "john"), false},
                      NetMessageFor{"names nobody here", NetMessage("Jane", "Doe"), false},
                      NetMessageFor{"fewer than four lines", {"a", "b", "john"}, false}),
    gate::testing::NamedByDescription());

TEST_F(TossTest, WithoutPostDatNoNetMessageStaysAndNoPostDatIsMade) {
  // With no file of members nobody can match, so the message is dropped like one for a stranger,
  // and this is no error.
  Run({ItemMessage("MESSAGE", NetMessage("john", "smith"))});
  EXPECT_EQ(Files(), std::vector<std::string>{"0000abcd.pkt"});
  EXPECT_FALSE(run_.somethingNotHandled);
}

TEST_F(TossTest, NetMessagesOfTheSameSecondGetNamesOfTheirOwn) {
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  // The name in lower case must block the one in upper case. The two messages then move on to
  // seconds 34 and 35.
  Write("33140507.pep", "an earlier message");
  Run({ItemMessage("MESSAGE", NetMessage("john", "smith")), ItemMessage("MESSAGE", NetMessage("JOHN", "SMITH"))});
  EXPECT_EQ(Read("33140507.pep"), "an earlier message");
  EXPECT_TRUE(Read("34140507.PEP").starts_with(CrLfLines(NetMessage("john", "smith"))));
  EXPECT_TRUE(Read("35140507.PEP").starts_with(CrLfLines(NetMessage("JOHN", "SMITH"))));
}

// Blanks around a number and zeros before it are what they are however
// many there are; only what cannot be read as the field refuses the item.
struct LongItemLine {
  const char* name;
  size_t line;  // 0-based; field 5 is a 32-bit number, field 1 text of 30
  std::string text;
  bool tossed;
  // Numbers are stored low byte first, negative ones in two's complement: -2 is fe ff ff ff. A
  // value with NUL bytes needs its length given, as the literal would end at the first of them.
  std::string expected;  // what the record holds there
};
using LongItemLineTest = TossCaseTest<LongItemLine>;

TEST_P(LongItemLineTest, ItemLinesOfAnyLengthAreReadAsTheirFields) {
  const LongItemLine& c = GetParam();
  std::vector<std::string> lines = profile_;
  lines[c.line] = c.text;
  Run({ItemMessage("PROFILE", lines)});
  EXPECT_EQ(run_.somethingNotHandled, !c.tossed);
  if (c.tossed) {
    const std::string record = Read("profile.dat");
    ASSERT_EQ(record.size(), kProfileRecordLength);
    // Item lines and fields have the same order, so the line's index finds its field. Text beyond
    // the width is cut: 100,000 characters leave 30.
    const FieldSpec& field = ProfileLayout().fields[c.line];
    EXPECT_EQ(record.substr(field.offset, field.width), c.expected);
  } else {
    EXPECT_FALSE(Exists("profile.dat"));
  }
}

INSTANTIATE_TEST_SUITE_P(Toss, LongItemLineTest, ::testing::ValuesIn(std::vector<LongItemLine>{
      {"a number and 5,000 blanks", 4, " 5" + std::string(5'000, ' '), true, std::string("\x05\0\0\0", 4)},
      {"a number and 100,000 blanks", 4, "-2" + std::string(100'000, ' '), true, "\xfe\xff\xff\xff"},
      {"a number and 5,000 characters of text", 4, " 7 years" + std::string(5'000, 'x'), true, std::string("\x07\0\0\0", 4)},
      {"a text line of 100,000 characters", 0, std::string(100'000, 'w'), true, std::string(30, 'w')},
      {"5,000 blanks before the number", 4, std::string(5'000, ' ') + "1", true, std::string("\x01\0\0\0", 4)},
      {"5,000 zeros before the number", 4, std::string(5'000, '0') + "1", true, std::string("\x01\0\0\0", 4)},
      {"a minus and 5,000 zeros before the number", 4, " -" + std::string(5'000, '0') + "3 ", true, "\xfd\xff\xff\xff"},
      {"nothing but 5,000 zeros", 4, std::string(5'000, '0'), true, std::string(4, '\0')},
      {"a number of 5,000 digits, too large for any field", 4, std::string(5'000, '1'), false, ""},
      // Longer than the decoder's 16 KiB of output: the line comes in pieces.
      {"40,000 blanks, a minus and 40,000 zeros before the number", 4,
       std::string(40'000, ' ') + "-" + std::string(40'000, '0') + "9 ", true, "\xf7\xff\xff\xff"},
      {"nothing but 40,000 zeros", 4, std::string(40'000, '0'), true, std::string(4, '\0')},
      {"40,000 zeros, then 5,000 digits", 4, std::string(40'000, '0') + std::string(5'000, '1'), false, ""},
  }), gate::testing::NamedByDescription());

// The item lines are decoded as the packet is read: no file of any name
// is made for them, and files that bear the old temporary names stay.
TEST_F(TossTest, ItemsNeedNoFileOfTheirOwn) {
  Write("PROFILE.$$$", "not rxgate's");
  std::filesystem::create_directory("1.$$$");
  // Both links point at match.ad, which does not exist until the ad is tossed. Lines written
  // through either of them would end up in that file, so it is later compared with exactly one
  // record.
  std::filesystem::create_symlink("match.ad", "profile.$$$");
  std::filesystem::create_symlink("match.ad", "match.$$$");
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  Run({ItemMessage("PROFILE", profile_), ItemMessage("CLASSIFIED", ItemLines(ClassifiedLayout())),
       ItemMessage("MESSAGE", NetMessage("jane", "doe"))});
  EXPECT_FALSE(run_.somethingNotHandled);
  EXPECT_EQ(Read("PROFILE.$$$"), "not rxgate's");
  EXPECT_TRUE(std::filesystem::is_directory("1.$$$"));
  EXPECT_EQ(Read("match.ad"), RecordOf(ClassifiedLayout(), ItemLines(ClassifiedLayout())));
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000abcd.pkt", "1.$$$", "PROFILE.$$$", "match.$$$", "match.ad",
                                               "post.dat", "profile.$$$", "profile.dat"}));
}

struct LongNameLine {
  const char* name;
  std::string third;
  bool madePep;
};
using LongNameLineTest = TossCaseTest<LongNameLine>;

TEST_P(LongNameLineTest, NetMessageNameLinesOfAnyLength) {
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  Run({ItemMessage("MESSAGE", NetMessage(GetParam().third, "smith" + std::string(5'000, ' ')))});
  EXPECT_EQ(Exists("33140507.PEP"), GetParam().madePep);
  EXPECT_FALSE(run_.somethingNotHandled);
}

INSTANTIATE_TEST_SUITE_P(
    Toss, LongNameLineTest,
    ::testing::Values(LongNameLine{"john and 6,000 blanks", "john" + std::string(6'000, ' '), true},
                      LongNameLine{"john, 6,000 blanks and more", "john" + std::string(6'000, ' ') + "x", false},
                      LongNameLine{"a third line of 100,000 characters", std::string(100'000, 'j'), false}),
    gate::testing::NamedByDescription());

TEST_F(TossTest, NetMessageForAMemberThatFailsToDecodeLeavesNoFile) {
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  // Lines 3 and 4 decode; a later data line has a character no group can hold.
  std::vector<std::string> encoded = GatewayEncode(CrLfLines(NetMessage("john", "smith")) + std::string(200, 'z'));
  encoded[4][7] = '~';
  Run({ItemMessage("MESSAGE", {}).Text(GatewayBody(encoded))});
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Bad character in data"));
  EXPECT_TRUE(run_.somethingNotHandled);
  // A message that failed must not be given a name at the commit, so it may not be among the
  // packet's door files.
  EXPECT_TRUE(phase_.packetsRead.back().doorFiles.empty());
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.BAD", "post.dat"}));
}

// A message for nobody here is dropped without a file; only one for a
// member needs the directory to take a new file.
TEST_F(TossTest, OnlyAMemberNetMessageNeedsAFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root makes files in read-only folders";
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  Write("0000abcd.pkt", Packet({ItemMessage("MESSAGE", NetMessage("jane", "doe"))}));
  // Without write permission on the directory no new file can be made in it, while files already
  // there can still be written.
  chmod(".", 0555);
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  EXPECT_FALSE(run_.somethingNotHandled);
  EXPECT_FALSE(sink_.WroteAt(22, 20, "Can't open output file"));

  // This works in the read-only directory because the packet is still there under its name and is
  // only written over.
  Write("0000abcd.pkt", Packet({ItemMessage("MESSAGE", NetMessage("john", "smith"))}));
  ProcessPacket(run_, phase_, "0000abcd.pkt");
  // Permission comes back before the checks, so that the directory can be cleaned up even when one
  // of them fails.
  chmod(".", 0755);
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Can't open output file"));
  EXPECT_TRUE(run_.somethingNotHandled);
  EXPECT_FALSE(Exists("33140507.PEP"));
}

TEST_F(TossTest, NetMessagesMadeAreDoorFilesOfTheRun) {
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  Run({ItemMessage("MESSAGE", NetMessage("john", "smith")), ItemMessage("MESSAGE", NetMessage("jane", "doe")),
       ItemMessage("MESSAGE", NetMessage("JOHN", "SMITH"))});
  EXPECT_EQ(phase_.packetsRead.back().doorFiles, (std::set<std::string>{"33140507.PEP", "34140507.PEP"}));
}

// One line per item tossed, and a line for the sysop wherever one is not.
TEST_F(TossTest, EachItemIsLogged) {
  EventLog log;
  const Status opened = log.Open("run.log", "rxgate", clock_);
  ASSERT_TRUE(opened.ok()) << opened.ToString();
  RxRun run{.screen = screen_, .clock = clock_, .runner = commands_, .settings = {}, .log = log};
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  const std::vector<std::string> tooBig = ProfileLinesWithANumberTooBig();
  Write("0000abcd.pkt", Packet({ItemMessage("PROFILE", profile_), ItemMessage("CLASSIFIED", ItemLines(ClassifiedLayout())),
                                ItemMessage("MESSAGE", NetMessage("john", "smith")),
                                ItemMessage("MESSAGE", NetMessage("jane", "doe")),
                                Message().Subject("PROFILE").Text("+begin\r\n+#86)\r\n+`\r\n"),
                                ItemMessage("PROFILE", tooBig), ItemMessage("PROFILE", ItemLines(ProfileLayout(), 7))}));
  ProcessPacket(run, phase_, "0000abcd.pkt");
  std::vector<std::string> lines;
  std::string text = Read("run.log");
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    // "+ 20 Jul 2026 14:05:33 rxgate[pid] text": the mark and the text.
    lines.push_back(line.substr(0, 1) + line.substr(line.find("] ") + 1));
    at = end + 1;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "- net message for JOHN SMITH kept as 33140507.PEP",
                       "- net message for no member here dropped",
                       "? profile not decoded: Incomplete group in data",
                       "? profile not tossed: a number does not fit its field",
                       // The records, once they are in their door files.
                       "- profile 1 tossed into profile.dat",
                       "- profile 2 tossed into profile.dat",
                       "- classified ad 1 tossed into match.ad",
                       // The packet's own lines.
                       "+ packet 0000abcd.pkt read: 7 messages",
                       "? Kept packet as 0000ABCD.BAD: 2 items could not be handled",
                   }));
}

// A run's later net messages do not try again the names given out before.
TEST(NetMessageName, SearchGoesOnAfterTheLastNameGivenOut) {
  gate::testing::FakeClock clock({2026, 7, 20, 14, 5, 33});
  std::set<std::string> given;
  std::vector<std::string> tried;
  // Notes each name asked about. 34140507.PEP stands for a file that was there before; the others
  // are taken once they have been given out.
  auto taken = [&](const std::string& name) {
    tried.push_back(name);
    return name == "34140507.PEP" || given.count(name) != 0;
  };
  std::optional<LocalTime> resume;
  // resume is empty for the first call, which starts at the clock's time, and carries the position
  // from call to call. Without it the second search would ask about 33140507.PEP again.
  for (int i = 0; i < 3; ++i) given.insert(FreeNetMessageName(clock, resume, taken));
  EXPECT_EQ(given, (std::set<std::string>{"33140507.PEP", "35140507.PEP", "36140507.PEP"}));
  EXPECT_EQ(tried, (std::vector<std::string>{"33140507.PEP", "34140507.PEP", "35140507.PEP", "36140507.PEP"}));
}

TEST(NetMessageName, DigitsOfSecondHourMinuteMonthCarriedOneSecondOn) {
  EXPECT_EQ(NetMessageName({2026, 7, 20, 14, 5, 33}), "33140507.PEP");
  LocalTime last = NextSecond({2026, 12, 31, 23, 59, 59});
  // One second after the year's last is 00:00:00 on January 1st, so second, hour and minute are 00
  // and the month is 01.
  EXPECT_EQ(NetMessageName(last), "00000001.PEP");
  EXPECT_EQ(last.year, 2027);
  EXPECT_EQ(last.day, 1);
  // 2028 is a leap year, so the next day is still in month 02; in 2026 it is March 1st, month 03.
  EXPECT_EQ(NetMessageName(NextSecond({2028, 2, 28, 23, 59, 59})), "00000002.PEP");  // Feb 29th
  EXPECT_EQ(NetMessageName(NextSecond({2026, 2, 28, 23, 59, 59})), "00000003.PEP");
}

}  // namespace
}  // namespace gate::rx

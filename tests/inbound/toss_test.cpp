// The tosses: where a record lands in a door file, what is refused, and
// how net messages are named and kept.
#include "toss.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <set>
#include <vector>

#include <cmath>

#include "door_records.h"
#include "le.h"
#include "net_message_name.h"
#include "rx_packet_fixture.h"

namespace gate::rx {
namespace {

using testing::CrLfLines;
using testing::ItemLines;
using testing::ItemMessage;
using testing::Message;
using testing::Packet;
using testing::RecordOf;

class TossTest : public testing::PacketTest {
 protected:
  void Run(const std::vector<Message>& messages, const std::string& name = "0000abcd.pkt") {
    Write(name, Packet(messages));
    ProcessPacket(run_, name);
  }
  const std::vector<std::string> profile_ = ItemLines(ProfileLayout());
  const std::string record_ = RecordOf(ProfileLayout(), profile_);
};

TEST_F(TossTest, ProfileGoesRightAfterTheLastWholeRecord) {
  struct Case {
    size_t length;
    size_t offset;
  } cases[] = {{0, 0}, {9900, 9900}, {1485, 990}, {2475, 1980}, {989, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::string old(c.length, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 26);
    if (c.length > 0) Write("PROFILE.DAT", old);
    Run({ItemMessage("PROFILE", profile_)});
    std::string now = Read(c.length > 0 ? "PROFILE.DAT" : "profile.dat");
    ASSERT_EQ(now.size(), c.offset + kProfileRecordLength);
    EXPECT_EQ(now.substr(0, c.offset), old.substr(0, c.offset));  // whole records untouched
    EXPECT_TRUE(now.substr(c.offset) == record_);
    EXPECT_FALSE(run_.somethingNotHandled);
    std::filesystem::remove("PROFILE.DAT");
    std::filesystem::remove("profile.dat");
  }
}

TEST_F(TossTest, TwoProfilesAreNumberedOneAndTwo) {
  Run({ItemMessage("PROFILE", profile_), ItemMessage("PROFILE", ItemLines(ProfileLayout(), 7))});
  EXPECT_TRUE(sink_.WroteAt(22, 1, "Tossing profile Record #:  1"));
  EXPECT_EQ(Row(22), "Tossing profile Record #:  2");
  EXPECT_EQ(screen_.At(22, 1).fg, kWhite);
  EXPECT_EQ(run_.profileNumber, 3);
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
  EXPECT_EQ(GetF64(reinterpret_cast<const uint8_t*>(ad.data())), price);
  EXPECT_EQ(ad.substr(8, 10), "T2        ");
  EXPECT_EQ(ad.substr(468), "NONE        ");
  EXPECT_EQ(run_.adNumber, 2);
}

TEST_F(TossTest, ItemsThatDoNotFitTheirRecordAreNotAppended) {
  std::vector<std::string> tooShort(profile_.begin(), profile_.end() - 1);
  std::vector<std::string> tooBig = profile_;
  tooBig[5] = "40000";  // field 6 is a 16-bit number
  struct Case {
    const char* name;
    Message message;
  } cases[] = {
      {"one line short", ItemMessage("PROFILE", tooShort)},
      {"a number beyond its field", ItemMessage("PROFILE", tooBig)},
      {"nothing to decode", Message().Text("+no header here\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("profile.dat", record_);
    run_.somethingNotHandled = false;
    Run({c.message, ItemMessage("PROFILE", profile_)});
    // The good item after it is still tossed; the packet is kept.
    EXPECT_EQ(Read("profile.dat"), record_ + record_);
    EXPECT_TRUE(run_.somethingNotHandled);
    EXPECT_EQ(Row(19), "Kept packet as 0000ABCD.BAD: 1 item could not be handled");
    EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.BAD", "profile.dat"}));
    std::filesystem::remove("0000ABCD.BAD");
  }
}

TEST_F(TossTest, DoorFileThatCannotBeWrittenKeepsThePacket) {
  std::filesystem::create_directory("Profile.Dat");
  Write("Profile.Dat/inside", "x");
  Run({ItemMessage("PROFILE", profile_)});
  EXPECT_TRUE(run_.somethingNotHandled);
  EXPECT_EQ(Read("Profile.Dat/inside"), "x");
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.BAD", "Profile.Dat"}));
}

TEST_F(TossTest, ReadOnlyDoorFileIsLeftAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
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
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limit = saved;
  limit.rlim_cur = 1700;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  Run({ItemMessage("PROFILE", profile_)});
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(Read("profile.dat"), old);  // the half record too
  EXPECT_TRUE(run_.somethingNotHandled);
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000ABCD.BAD", "profile.dat"}));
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

TEST_F(TossTest, NetMessageStaysOnlyForAMemberOfPostDat) {
  Write("POST.DAT", PostRecord("Someone", "Else") + PostRecord("SMITH", "jOhN"));
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool kept;
  } cases[] = {
      {"lines 3 and 4 in other case and padded", NetMessage("john   ", "Smith"), true},
      {"names the other way round", NetMessage("Smith", "john"), false},
      {"names nobody here", NetMessage("Jane", "Doe"), false},
      {"fewer than four lines", {"a", "b", "john"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Run({ItemMessage("MESSAGE", c.lines)});
    EXPECT_EQ(Row(21), "Tossing NetMessage");
    EXPECT_EQ(screen_.At(21, 1).fg, kYellow);
    EXPECT_EQ(Exists("33140507.PEP"), c.kept);
    if (c.kept) {
      // The decoded message, and the NUL bytes that completed its last group.
      std::string text = CrLfLines(c.lines);
      text.resize((text.size() + 2) / 3 * 3, '\0');
      EXPECT_EQ(Read("33140507.PEP"), text);
    }
    EXPECT_FALSE(run_.somethingNotHandled);
    std::filesystem::remove("33140507.PEP");
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"0000abcd.pkt", "POST.DAT"}));
}

TEST_F(TossTest, WithoutPostDatNoNetMessageStaysAndNoPostDatIsMade) {
  Run({ItemMessage("MESSAGE", NetMessage("john", "smith"))});
  EXPECT_EQ(Files(), std::vector<std::string>{"0000abcd.pkt"});
  EXPECT_FALSE(run_.somethingNotHandled);
}

TEST_F(TossTest, NetMessagesOfTheSameSecondGetNamesOfTheirOwn) {
  Write("post.dat", PostRecord("SMITH", "JOHN"));
  Write("33140507.pep", "an earlier message");
  Run({ItemMessage("MESSAGE", NetMessage("john", "smith")), ItemMessage("MESSAGE", NetMessage("JOHN", "SMITH"))});
  EXPECT_EQ(Read("33140507.pep"), "an earlier message");
  EXPECT_TRUE(Read("34140507.PEP").starts_with(CrLfLines(NetMessage("john", "smith"))));
  EXPECT_TRUE(Read("35140507.PEP").starts_with(CrLfLines(NetMessage("JOHN", "SMITH"))));
}

// A run's later net messages do not try again the names given out before.
TEST(NetMessageName, SearchGoesOnAfterTheLastNameGivenOut) {
  class StoppedClock : public Clock {
   public:
    LocalTime Now() override { return {2026, 7, 20, 14, 5, 33}; }
    void Sleep(std::chrono::milliseconds) override {}
  } clock;
  std::set<std::string> given;
  std::vector<std::string> tried;
  auto taken = [&](const std::string& name) {
    tried.push_back(name);
    return name == "34140507.PEP" || given.count(name) != 0;
  };
  std::optional<LocalTime> resume;
  for (int i = 0; i < 3; ++i) given.insert(FreeNetMessageName(clock, resume, taken));
  EXPECT_EQ(given, (std::set<std::string>{"33140507.PEP", "35140507.PEP", "36140507.PEP"}));
  EXPECT_EQ(tried, (std::vector<std::string>{"33140507.PEP", "34140507.PEP", "35140507.PEP", "36140507.PEP"}));
}

TEST(NetMessageName, DigitsOfSecondHourMinuteMonthCarriedOneSecondOn) {
  EXPECT_EQ(NetMessageName({2026, 7, 20, 14, 5, 33}), "33140507.PEP");
  LocalTime last = NextSecond({2026, 12, 31, 23, 59, 59});
  EXPECT_EQ(NetMessageName(last), "00000001.PEP");
  EXPECT_EQ(last.year, 2027);
  EXPECT_EQ(last.day, 1);
  EXPECT_EQ(NetMessageName(NextSecond({2028, 2, 28, 23, 59, 59})), "00000002.PEP");  // Feb 29th
  EXPECT_EQ(NetMessageName(NextSecond({2026, 2, 28, 23, 59, 59})), "00000003.PEP");
}

}  // namespace
}  // namespace gate::rx

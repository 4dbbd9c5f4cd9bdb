// What makes two gateway messages the same: the hash, the MSGID found as
// the text streams by, the identity made of them, and the set that holds
// a year of identities.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "tests/support/case_table.h"
#include "inbound/once/identity_set.h"
#include "common/le.h"
#include "inbound/once/message_identity.h"
#include "inbound/once/msgid_scan.h"
#include "tests/inbound/rx_packet_fixture.h"
#include "inbound/once/xxh64.h"

namespace gate::rx {
namespace {

using namespace std::string_literals;
using testing::Message;

std::span<const uint8_t> Bytes(std::string_view text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The published XXH64 values (seed 0), as xxhsum -H1 gives them, whole and
// handed over in pieces of every size.
TEST(Xxh64, GivesThePublishedValuesWholeAndInPieces) {
  const std::pair<std::string, uint64_t> known[] = {
      {"", 0xEF46DB3751D8E999ULL},
      {"a", 0xD24EC4F1A98C6E5BULL},
      {"abc", 0x44BC2CF5AD770999ULL},
      {"The quick brown fox jumps over the lazy dog", 0x0B242D361FDA71BCULL},
      {std::string(1000, 'x'), 0x4CB9A3B69CB700E1ULL},
  };
  for (const auto& [text, value] : known) {
    EXPECT_EQ(Xxh64Of(0, Bytes(text)), value) << text.size() << " bytes";
    for (size_t piece = 1; piece <= 40; ++piece) {
      Xxh64 hash(0);
      for (size_t at = 0; at < text.size(); at += piece) hash.Update(std::string_view(text).substr(at, piece));
      ASSERT_EQ(hash.Digest(), value) << text.size() << " bytes in pieces of " << piece;
    }
  }
  EXPECT_NE(Xxh64Of(1, Bytes("abc")), Xxh64Of(0, Bytes("abc"))) << "the seed counts";
}

// Seeded, as every value of the dupe store is: the values the store's
// hash gave before it came from libxxhash, on each side of a 32-byte
// stripe, so that a store written then reads the same now.
TEST(Xxh64, GivesTheValuesStoresWereWrittenWithForEverySeed) {
  struct Case {
    uint64_t seed;
    std::string text;
    uint64_t value;
  };
  const Case known[] = {
      {1, "", 0xD5AFBA1336A3BE4BULL},
      {1, "abc", 0xBEA9CA8199328908ULL},
      {1, std::string(31, 'y'), 0x71ABBF900F72BE4AULL},
      {1, std::string(32, 'y'), 0xCA60EC0706DFAA09ULL},
      {1, std::string(33, 'y'), 0x37B191D631BF575CULL},
      {0x9E3779B185EBCA87ULL, std::string(100, 'z'), 0x0AF1E51D455223DAULL},
      {0x1234567890ABCDEFULL, "a", 0x24E13E82FA519133ULL},
      {0x1234567890ABCDEFULL, std::string(32, 'y'), 0x5F02C4B8A989A25DULL},
      {0x1234567890ABCDEFULL, std::string(100, 'z'), 0x7333DA90463442A9ULL},
  };
  for (const Case& c : known) {
    EXPECT_EQ(Xxh64Of(c.seed, Bytes(c.text)), c.value) << c.text.size() << " bytes, seed " << c.seed;
    Xxh64 hash(c.seed);
    for (size_t at = 0; at < c.text.size(); at += 7) hash.Update(std::string_view(c.text).substr(at, 7));
    EXPECT_EQ(hash.Digest(), c.value) << c.text.size() << " bytes in pieces, seed " << c.seed;
  }
}

struct MsgidCase {
  const char* name;
  std::string text;
  std::string msgid;
};
class MsgidScanTest : public ::testing::TestWithParam<MsgidCase> {};

TEST_P(MsgidScanTest, FindsTheFirstMsgidLineHoweverTheTextIsCut) {
  const MsgidCase& c = GetParam();
  MsgidScan whole;
  whole.Take(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
  EXPECT_EQ(whole.Finish(), c.msgid);
  // Cut in two at every byte, as the packet's buffer may cut it.
  for (size_t cut = 0; cut <= c.text.size(); ++cut) {
    MsgidScan halves;
    halves.Take(reinterpret_cast<const uint8_t*>(c.text.data()), cut);
    halves.Take(reinterpret_cast<const uint8_t*>(c.text.data()) + cut, c.text.size() - cut);
    ASSERT_EQ(halves.Finish(), c.msgid) << "cut at " << cut;
  }
}

INSTANTIATE_TEST_SUITE_P(
    MessageIdentity, MsgidScanTest,
    ::testing::Values(
        MsgidCase{"first line", "\x01MSGID: 2:250/10 1a2b3c4d\r\x01PID: X\rtext\r", "2:250/10 1a2b3c4d"},
        MsgidCase{"after an area line and CR LF", "AREA:DUETLINK\r\n\x01MSGID: 2:250/10.3@fidonet 0000abcd\r\n",
                  "2:250/10.3@fidonet 0000abcd"},
        MsgidCase{"after an LF alone", "x\n\x01MSGID:1:2/3 4\n", "1:2/3 4"},
        MsgidCase{"blanks around the value dropped", "\x01MSGID:   2:250/10 1a2b3c4d   \r", "2:250/10 1a2b3c4d"},
        MsgidCase{"at the very end without a line end", "text\r\x01MSGID: 2:250/10 1", "2:250/10 1"},
        MsgidCase{"only the first counts", "\x01MSGID: 1:1/1 1\r\x01MSGID: 2:2/2 2\r", "1:1/1 1"},
        MsgidCase{"not at the start of a line", "see \x01MSGID: 2:250/10 1\r", ""},
        MsgidCase{"a kludge that only starts alike", "\x01MSGIDX: 1\r\x01\x01MSGID: 2:250/10 2\r", ""},
        MsgidCase{"after a false start on the same line", "\x01MSG\r\x01MSGID: 2:250/10 3\r", "2:250/10 3"},
        MsgidCase{"without its 0x01", "MSGID: 2:250/10 1\r", ""},
        MsgidCase{"small letters", "\x01msgid: 2:250/10 1\r", ""},
        MsgidCase{"an empty value", "\x01MSGID:   \r", ""},
        MsgidCase{"a value of 255 bytes", "\x01MSGID:" + std::string(255, 'x') + "\r", std::string(255, 'x')},
        MsgidCase{"a value of 256 bytes is no tosser's", "\x01MSGID:" + std::string(256, 'x') + "\r", ""}),
    gate::testing::NamedByDescription());

// Values whose high bits agree land in one run of slots: taking one out
// must leave every other findable.
TEST(IdentitySet, ErasingFromARunOfCollisionsLeavesTheOthersFindable) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 50; ++round) {
    IdentitySet set;
    std::set<uint64_t> model;
    for (int i = 0; i < 300; ++i) {
      // Few high bits, so they collide; never 0.
      const uint64_t id = ((random() % 8) << 61) | ((random() % 64) << 1) | 1;
      if (random() % 3 == 0 && !model.empty()) {
        const uint64_t gone = *std::next(model.begin(), static_cast<long>(random() % model.size()));
        set.Erase(gone);
        model.erase(gone);
      } else {
        EXPECT_EQ(set.Insert(id), model.insert(id).second);
      }
      ASSERT_EQ(set.size(), model.size());
    }
    for (uint64_t id : model) ASSERT_TRUE(set.Contains(id)) << id;
    for (uint64_t id = 1; id < 200; id += 2) EXPECT_EQ(set.Contains(id), model.count(id) != 0);
  }
}

// Made at once from a list, of any size, zeros (no entry) left out.
TEST(FixedIdentities, HoldsExactlyTheValuesOfItsList) {
  std::mt19937_64 random(11);
  for (size_t size : {0, 1, 3, 5, 1000, 100000}) {
    std::vector<uint64_t> ids(size);
    for (uint64_t& id : ids) id = random() % 4 == 0 ? 0 : random() | 1;
    FixedIdentities set;
    set.Assign(ids);
    for (uint64_t id : ids) {
      if (id != 0) {
        ASSERT_TRUE(set.Contains(id)) << size;
      }
    }
    for (int i = 0; i < 1000; ++i) ASSERT_FALSE(set.Contains(random() & ~uint64_t{1})) << size;
    EXPECT_FALSE(set.Contains(0));
  }
}

// Made from a list read twice (the dupe store's file): a second reading
// that differs from the first, or a reading that fails, leaves the set
// empty instead of holding values in the wrong groups or past its end.
TEST(FixedIdentities, IsEmptyWhenTheListReadsDifferentlyTheSecondTime) {
  std::mt19937_64 random(12);
  std::vector<uint64_t> first(5000);
  for (uint64_t& id : first) id = random() | 1;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint64_t>&)> change;
    bool secondFails = false;
  };
  const Case cases[] = {
      {"the same", [](std::vector<uint64_t>&) {}},
      {"one value other", [](std::vector<uint64_t>& ids) { ids[7] ^= uint64_t{1} << 63; }},
      {"one value more", [](std::vector<uint64_t>& ids) { ids.push_back(ids[3]); }},
      {"one value fewer", [](std::vector<uint64_t>& ids) { ids.pop_back(); }},
      {"every value in the first group", [](std::vector<uint64_t>& ids) { for (uint64_t& id : ids) id = 1; }},
      {"a zero for a value", [](std::vector<uint64_t>& ids) { ids[9] = 0; }},
      {"the second reading fails", [](std::vector<uint64_t>&) {}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> second = first;
    c.change(second);
    int readings = 0;
    FixedIdentities set;
    const bool made = set.Assign(first.size(), [&](const FixedIdentities::Slices& take) {
      const std::vector<uint64_t>& ids = readings++ == 0 ? first : second;
      // In slices, as the store is read.
      for (size_t at = 0; at < ids.size(); at += 1000) take(std::span(ids).subspan(at, std::min<size_t>(1000, ids.size() - at)));
      return !(c.secondFails && readings == 2);
    });
    const bool same = std::string_view(c.name) == "the same";
    EXPECT_EQ(made, same) << c.name;
    EXPECT_EQ(readings, 2) << c.name;
    for (uint64_t id : first) ASSERT_EQ(set.Contains(id), same) << c.name;
  }
}

// Identities of messages read from packets the way the intake reads them.
class IdentityTest : public testing::PacketTest {
 protected:
  uint64_t IdentityOfFirst(const std::string& packet) {
    Write("x.pkt", packet);
    auto file = BufferedFile::Open("x.pkt");
    PacketReader reader(std::move(*file));
    reader.ReadPacketHeader();
    std::optional<PackedMessage> message = reader.ReadMessageHead();
    MessageText text = reader.ReadText(true);
    return IdentityOf(1234, *message, text, reader);
  }
  static std::string WithMsgid(const std::string& msgid, const std::string& body) {
    return "AREA:DUETLINK\r\x01MSGID: " + msgid + "\r" + body;
  }
};

TEST_F(IdentityTest, TheMsgidMakesTheMessageWhateverElseDiffers) {
  const std::string body = "+begin 644 x\r+#86)C\r+`\r+end\r";
  const uint64_t id = IdentityOfFirst(testing::Packet({Message().Text(WithMsgid("2:250/10 1a2b3c4d", body))}));
  // Through another link: other addresses in the packed message, another
  // path; the same MSGID.
  std::string other = testing::Packet({Message().Text(WithMsgid("2:250/10 1a2b3c4d", body + "SEEN-BY: 250/1 5\r"))});
  other[58 + 2] = 5;
  EXPECT_EQ(IdentityOfFirst(other), id);
  // The same text under another MSGID: a message of its own.
  EXPECT_NE(IdentityOfFirst(testing::Packet({Message().Text(WithMsgid("2:250/10 1a2b3c4e", body))})), id);
}

// The identities stores on sysops' disks hold: XXH64, seeded with the
// store's key, of each field with its 8-byte length in front.
TEST_F(IdentityTest, AMsgidGivesTheValueStoresAlreadyHold) {
  const std::string msgid = "2:250/10 1a2b3c4d";
  std::string bytes;
  for (const std::string& field : {"MSGID"s, msgid}) {
    uint8_t length[8];
    PutU64(length, field.size());
    bytes.append(reinterpret_cast<const char*>(length), 8).append(field);
  }
  const uint64_t id = IdentityOfFirst(testing::Packet({Message().Text(WithMsgid(msgid, "+begin 644 x\r+`\r+end\r"))}));
  EXPECT_EQ(id, Xxh64Of(1234, Bytes(bytes)));
  EXPECT_EQ(id, 0x4CBAF0B568C5A901ULL);
}

// Without a MSGID, what the sender wrote makes the message: every copy of
// it that came through other hops is the same, any change the sender made
// (a text, a subject, the date of a second message alike) another.
TEST_F(IdentityTest, WithoutAMsgidWhatTheSenderWroteMakesTheMessage) {
  const std::string body = "AREA:DUETLINK\r+begin 644 x\r+#86)C\r+`\r+end\r";
  const std::string hops = "SEEN-BY: 250/1 10\r\x01PATH: 250/10\r";
  const std::string packet = testing::Packet({Message().Text(body + " * Origin: a board (2:250/10)\r" + hops)});
  const uint64_t id = IdentityOfFirst(packet);
  auto with = [](std::string bytes, size_t at, char value) {
    bytes[at] = value;
    return bytes;
  };
  struct Case {
    const char* name;
    std::string packet;
    bool same;
  };
  const Case cases[] = {
      {"read again", packet, true},
      {"another packet header", with(packet, 0, 9), true},
      {"another origin node in the packed message", with(packet, 58 + 2, 7), true},
      {"another destination net in the packed message", with(packet, 58 + 8, 3), true},
      {"other SEEN-BY and PATH lines",
       testing::Packet({Message().Text(body + " * Origin: a board (2:250/10)\r" +
                                       "SEEN-BY: 250/1 10 20\r\x01PATH: 250/10 250/20\r")}),
       true},
      {"no SEEN-BY or PATH lines", testing::Packet({Message().Text(body + " * Origin: a board (2:250/10)\r")}), true},
      {"hop lines ended by CR LF",
       testing::Packet({Message().Text(body + " * Origin: a board (2:250/10)\rSEEN-BY: 1/2\r\n\x01PATH: 3/4\r\n")}),
       true},
      {"hop lines ended by LF",
       testing::Packet({Message().Text(body + " * Origin: a board (2:250/10)\rSEEN-BY: 1/2\n\x01PATH: 3/4\n")}),
       true},
      {"another date", with(packet, 58 + 14, '1'), false},
      {"another subject", testing::Packet({Message().Text(body + hops).Subject("PROFILE ")}), false},
      {"another origin line", testing::Packet({Message().Text(body + " * Origin: b board (2:250/10)\r" + hops)}), false},
      {"a text line more", testing::Packet({Message().Text(body + "x\r * Origin: a board (2:250/10)\r" + hops)}), false},
      {"SEEN-BY inside a line is text",
       testing::Packet({Message().Text(body + " * Origin: a board (2:250/10)\rsee SEEN-BY: 1/2\r")}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IdentityOfFirst(c.packet) == id, c.same) << c.name;
}

// A hop line is known by its whole tag at the start of a line: a line that
// only begins alike is the sender's.
TEST_F(IdentityTest, OnlyWholeHopTagsAreLeftOut) {
  const std::string text = "+line\rSEEN-BY: 250/1\r\x01PATH: 250/10\rSEEN-BX\r+end\r";
  const std::string packet = testing::Packet({Message().Text(text)});
  const uint64_t id = IdentityOfFirst(packet);
  EXPECT_EQ(IdentityOfFirst(testing::Packet({Message().Text("+line\rSEEN-BX\r+end\r")})), id);
  EXPECT_NE(IdentityOfFirst(testing::Packet({Message().Text("+line\r+end\r")})), id);
}

// What the sender wrote is the same however the text is handed over: a
// tag or a CR LF cut between two pieces is still found.
TEST(SenderText, IsTheSameInPiecesOfAnySize) {
  const std::string text =
      "AREA:X\r\n+line one\r\nSEEN-BY: 1/2 3\r\n\x01PATH: 1/2\r\nSEEN-BX\r\nS\r\x01PAT\n+end\rSEEN-BY: 9/9";
  PackedMessage message;
  auto hashOf = [&](size_t piece) {
    return SenderTextOf(1234, message, [&](const std::function<void(std::span<const uint8_t>)>& take) {
      for (size_t at = 0; at < text.size(); at += piece) {
        take(Bytes(std::string_view(text).substr(at, piece)));
      }
    });
  };
  const uint64_t whole = hashOf(text.size());
  for (size_t piece = 1; piece <= 40; ++piece) ASSERT_EQ(hashOf(piece), whole) << "pieces of " << piece;
  // The hop lines left out, all else kept.
  const std::string kept = "AREA:X\r\n+line one\r\nSEEN-BX\r\nS\r\x01PAT\n+end\r";
  const uint64_t expected = SenderTextOf(1234, message, [&](const std::function<void(std::span<const uint8_t>)>& take) {
    take(Bytes(kept));
  });
  EXPECT_EQ(whole, expected);
}

}  // namespace
}  // namespace gate::rx

// Which messages are taken, how their text is split into lines and which
// lines reach the item: through whole packets, as the packet search hands
// them over.
#include "inbound/packets/message_intake.h"

#include <gtest/gtest.h>

#include "tests/support/case_table.h"
#include "common/door_records.h"
#include "common/le.h"
#include "inbound/once/dupe_store_format.h"
#include "inbound/once/xxh64.h"
#include "inbound/packets/packet_commit.h"
#include "inbound/packets/process_packet.h"
#include "tests/inbound/rx_packet_fixture.h"
#include "inbound/toss.h"

namespace gate::rx {
namespace {

using testing::GatewayBody;
using testing::CrLfLines;
using testing::GatewayEncode;
using testing::ItemLines;
using testing::ItemMessage;
using testing::Message;
using testing::Packet;

class MessageIntakeTest : public testing::PacketTest {
 protected:
  void Run(const std::vector<Message>& messages) {
    Write("0000abcd.pkt", Packet(messages));
    ProcessPacket(run_, phase_, "0000abcd.pkt");
  }
  size_t Profiles() const { return Exists("profile.dat") ? Read("profile.dat").size() / kProfileRecordLength : 0; }
  const std::vector<std::string> profile_ = ItemLines(ProfileLayout());
};

struct Offered {
  const char* name;
  Message message;
  bool fromGateway;  // counted in green
  bool tossed;
};
using OfferedTest = gate::testing::CaseTest<MessageIntakeTest, Offered>;

TEST_P(OfferedTest, TakesOnlyMessagesFromAndToTheGatewayWithItsSubjects) {
  const Offered& c = GetParam();
  const int64_t number = phase_.messageNumber;
  Run({c.message});
  EXPECT_EQ(phase_.messageNumber, number + 1);
  EXPECT_EQ(Row(15), "Processing Message #: " + FormatInteger(number));
  EXPECT_EQ(screen_.At(15, 1).fg, c.fromGateway ? kLightGreen : kRed);
  EXPECT_EQ(screen_.At(15, 24).fg, c.fromGateway ? kLightGreen : kLightRed);
  EXPECT_EQ(Profiles(), c.tossed ? 1u : 0u);
  EXPECT_FALSE(run_.somethingNotHandled);
  std::vector<std::string> left{"0000abcd.pkt"};
  if (c.tossed) left.push_back("profile.dat");
  EXPECT_EQ(Files(), left);  // no temporary file stays behind
}

std::vector<Offered> OfferedMessages() {
  const std::vector<std::string> profile = ItemLines(ProfileLayout());
  return {
      {"the gateway's own", ItemMessage("PROFILE", profile), true, true},
      {"From with trailing blanks", ItemMessage("PROFILE", profile).From("DUETLINK   "), true, true},
      {"To with trailing blanks", ItemMessage("PROFILE", profile).To("DUETLINK  "), true, true},
      {"subject with trailing blanks", ItemMessage("PROFILE  ", profile), true, true},
      {"From with a leading blank", ItemMessage("PROFILE", profile).From(" DUETLINK"), false, false},
      {"From in small letters", ItemMessage("PROFILE", profile).From("duetlink"), false, false},
      {"To another name", ItemMessage("PROFILE", profile).To("SYSOP"), true, false},
      {"subject in small letters", ItemMessage("profile", profile), true, false},
      {"another subject", ItemMessage("HELLO", profile), true, false},
      {"no \"+\" item line", Message().Text("just text\r\n"), true, false},
  };
}

INSTANTIATE_TEST_SUITE_P(MessageIntake, OfferedTest, ::testing::ValuesIn(OfferedMessages()),
                         gate::testing::NamedByDescription());

TEST_F(MessageIntakeTest, ShowsFromAndToOverWhatWasThere) {
  Run({Message().From(std::string(50, 'F')).To(std::string(50, 'T')).Text("x\r"),
       Message().From("Joe").To("All").Text("x\r")});
  EXPECT_EQ(Row(17), "From: Joe");
  EXPECT_EQ(Row(18), "To: All");
  EXPECT_EQ(screen_.At(17, 1).fg, kLightMagenta);
  EXPECT_EQ(screen_.At(18, 5).fg, kLightMagenta);
}

TEST_F(MessageIntakeTest, TextWithoutAnyCarriageReturnRingsAndIsNotTossed) {
  std::string text = GatewayBody(GatewayEncode(CrLfLines(profile_)));
  std::erase(text, '\r');
  Run({ItemMessage("PROFILE", profile_).Text(text)});
  EXPECT_EQ(sink_.bells, 1);
  EXPECT_EQ(screen_.At(15, 1).fg, kLightGreen);
  EXPECT_EQ(Profiles(), 0u);
  EXPECT_FALSE(run_.somethingNotHandled);
}

TEST_F(MessageIntakeTest, BareCarriageReturnsSeparateWhenNoPairDoes) {
  Run({ItemMessage("PROFILE", profile_).Text(GatewayBody(GatewayEncode(CrLfLines(profile_)), "\r"))});
  ASSERT_EQ(Profiles(), 1u);
  EXPECT_EQ(Read("profile.dat"), testing::RecordOf(ProfileLayout(), profile_));
}

TEST_F(MessageIntakeTest, WithCrLfPresentABareCrStaysInsideItsLine) {
  std::vector<std::string> lines = GatewayEncode(CrLfLines(profile_));
  // Split at the bare CR, this line would add "+garbage" to the data.
  std::string withInnerCr;
  for (size_t i = 0; i < lines.size(); ++i) {
    withInnerCr += "+" + lines[i] + "\r\n";
    if (i == 2) withInnerCr += "note\r+garbage\r\n";
  }
  Run({ItemMessage("PROFILE", profile_).Text(withInnerCr)});
  EXPECT_EQ(Profiles(), 1u);

  // Inside a "+" line the CR reaches the item file and spoils that line.
  std::string spoiled;
  for (size_t i = 0; i < lines.size(); ++i) spoiled += "+" + lines[i] + (i == 2 ? "\r!!!" : "") + "\r\n";
  Run({ItemMessage("PROFILE", profile_).Text(spoiled)});
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Bad character in data"));
  EXPECT_EQ(Profiles(), 1u);
  EXPECT_TRUE(run_.somethingNotHandled);
}

TEST_F(MessageIntakeTest, WhatFollowsTheLastSeparatorIsNotALine) {
  std::vector<std::string> lines = GatewayEncode(CrLfLines(profile_));
  lines.pop_back();  // no "end": the zero line is last
  std::string text;
  for (const auto& line : lines) text += "+" + line + "\r\n";
  Run({ItemMessage("PROFILE", profile_).Text(text)});
  EXPECT_EQ(Profiles(), 1u);

  text.resize(text.size() - 2);  // the zero line without its CR LF
  Run({ItemMessage("PROFILE", profile_).Text(text)});
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Data ended before end line"));
  EXPECT_EQ(Profiles(), 1u);
  EXPECT_TRUE(run_.somethingNotHandled);
}

TEST_F(MessageIntakeTest, LineEndsSplitBetweenTwoReadsStillEndTheirLines) {
  // The text is read again in pieces of 64 KiB from its start: after this
  // filler line and the begin line, a CR ends one piece and its LF starts
  // the next.
  std::vector<std::string> lines = GatewayEncode(CrLfLines(profile_));
  ASSERT_EQ(lines[0].size(), 22u);
  std::string text = std::string(65535 - 2 - 1 - 22, 'f') + "\r\n" + GatewayBody(lines);
  ASSERT_EQ(text.substr(65535, 2), "\r\n");
  Run({ItemMessage("PROFILE", profile_).Text(text)});
  ASSERT_EQ(Profiles(), 1u);
  EXPECT_EQ(Read("profile.dat"), testing::RecordOf(ProfileLayout(), profile_));
}

TEST_F(MessageIntakeTest, ControlAndOtherLinesAroundTheItemAreIgnored) {
  std::string text = "AREA:DUETLINK\r\n\x01MSGID: 2:250/10 12345678\r\n" +
                     GatewayBody(GatewayEncode(CrLfLines(profile_))) + " * Origin: a board (2:250/10)\r\n";
  Run({ItemMessage("PROFILE", profile_).Text(text)});
  ASSERT_EQ(Profiles(), 1u);
  EXPECT_EQ(Read("profile.dat"), testing::RecordOf(ProfileLayout(), profile_));
}

TEST_F(MessageIntakeTest, VeryLongItemLinesAndFieldsAreTakenInStride) {
  // A "+" line of 200,000 characters: streamed into the item file, then
  // refused by the decoder as longer than its buffer.
  const std::string blanks(2'000'000, ' ');
  Run({ItemMessage("PROFILE", profile_).Text("+begin\r\n+M" + std::string(200'000, '!') + "\r\n+`\r\n"),
       ItemMessage("PROFILE" + blanks, profile_).From("DUETLINK" + blanks)});
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Data line too long"));
  EXPECT_EQ(Profiles(), 1u);
  EXPECT_EQ(phase_.messageNumber, 3);
}

// What the sender wrote of a message with a MSGID is kept in the dupe
// store as the hash of "ITEM" and its "+" lines up to the zero line, each
// without its "+" and ended by a CR: the same value however the lines are
// cut, by the packet's reads (a line across two of them) or by their own
// length (one longer than the pieces the hash is handed), so a store
// written before still knows the message.
TEST_F(MessageIntakeTest, WhatTheSenderWroteIsHashedAsItsLinesWhereverTheyAreCut) {
  std::vector<std::string> lines = GatewayEncode(CrLfLines(profile_));
  std::string longLine;  // passed over by the decoder, hashed
  for (int i = 0; longLine.size() < 10'000; ++i) longLine += std::to_string(i) + ' ';
  lines.insert(lines.begin(), longLine);
  const std::string head = "AREA:DUETLINK\r\n\x01MSGID: 2:250/10 0000000a\r\n";
  // The reads are 64 KiB from the text's start: the filler puts the end of
  // the long line's first 2,000 characters there.
  const std::string filler = std::string(65536 - head.size() - 2 - 2'000 - 1, 'f') + "\r\n";
  Run({ItemMessage("PROFILE", profile_).Text(head + filler + GatewayBody(lines))});
  CommitAndRemovePackets(run_, phase_);
  ASSERT_EQ(Profiles(), 1u);

  std::string written = "ITEM";
  bool data = false;
  for (const std::string& line : lines) {
    written += line + "\r";
    if (data && (line.empty() || line[0] == ' ' || line[0] == '`')) break;
    data = data || line.starts_with("begin");
  }
  const std::string store = Read(std::string(dupes::kFileName));
  ASSERT_GE(store.size(), dupes::TextOffset(0) + 8);
  const uint64_t key = GetU64(reinterpret_cast<const uint8_t*>(store.data()) + dupes::kHdrKey);
  const uint64_t expected = Xxh64Of(key, std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
  EXPECT_EQ(GetU64(reinterpret_cast<const uint8_t*>(store.data()) + dupes::TextOffset(0)), expected);
}

TEST_F(MessageIntakeTest, MessageNumbersRunOnAcrossPackets) {
  for (const char* name : {"00000001.pkt", "00000002.pkt"}) {
    Write(name, Packet({Message().From("A").Text("x\r"), Message().From("B").Text("y\r"),
                        Message().From("C").Text("z\r")}));
    ProcessPacket(run_, phase_, name);
  }
  EXPECT_EQ(Row(15), "Processing Message #:  6");
  EXPECT_EQ(phase_.messageNumber, 7);
}

}  // namespace
}  // namespace gate::rx

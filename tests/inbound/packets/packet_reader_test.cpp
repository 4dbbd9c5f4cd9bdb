// The packet reader on hand-built packets: where the cursor stands, what a
// packet cut short yields, and that fields of any length cost bounded
// memory yet compare as they should.
#include "inbound/packets/packet_reader.h"

#include <gtest/gtest.h>

#include "tests/inbound/rx_packet_fixture.h"

namespace gate::rx {
namespace {

using testing::Message;
using testing::Packed;
using testing::Packet;
using testing::PacketHeader;

class PacketReaderTest : public testing::PacketTest {
 protected:
  PacketReader Reader(const std::string& bytes) {
    Write("P.PKT", bytes);
    auto file = BufferedFile::Open("P.PKT");
    EXPECT_TRUE(file.has_value());
    PacketReader reader(std::move(*file));
    reader.ReadPacketHeader();
    return reader;
  }
  // Reads all messages: their three fields and the text as copied back.
  std::vector<std::vector<std::string>> ReadAll(PacketReader& reader) {
    std::vector<std::vector<std::string>> messages;
    while (auto m = reader.ReadMessageHead()) {
      MessageText text = reader.ReadText(true);
      std::string body;
      reader.ReadRange(text.begin, text.end, [&](std::span<const uint8_t> b) { body.append(b.begin(), b.end()); });
      messages.push_back({m->to.kept, m->from.kept, m->subject.kept, body});
    }
    return messages;
  }
};

TEST_F(PacketReaderTest, HeaderAndZeroWordHoldNoMessage) {
  PacketReader reader = Reader(Packet({}));
  EXPECT_EQ(reader.cursor(), 59);
  EXPECT_EQ(reader.cursor(), kFirstMessageCursor);
  EXPECT_FALSE(reader.ReadMessageHead().has_value());
  EXPECT_EQ(reader.cursor(), 59);
}

TEST_F(PacketReaderTest, CursorStandsAfterEachTextTerminator) {
  Message a = Message().Text("one\r"), b = Message().To("").From("").Subject("");
  std::string bytes = Packet({a, b});
  PacketReader reader = Reader(bytes);
  ASSERT_TRUE(reader.ReadMessageHead());
  reader.ReadText(false);
  const int64_t endOfFirst = 58 + static_cast<int64_t>(Packed(a).size());  // 1-based position of its 0
  EXPECT_EQ(reader.cursor(), endOfFirst + 1);

  auto empty = reader.ReadMessageHead();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->to.kept, "");
  EXPECT_EQ(empty->from.kept, "");
  EXPECT_EQ(empty->subject.kept, "");
  MessageText text = reader.ReadText(true);
  EXPECT_EQ(text.begin, text.end);
  EXPECT_EQ(reader.cursor(), endOfFirst + 34 + 4 + 1);
  EXPECT_FALSE(reader.ReadMessageHead());
}

TEST_F(PacketReaderTest, AnyNonZeroTypeIsAMessage) {
  std::vector<Message> messages;
  for (uint16_t type : {1, 2, 65535}) messages.push_back(Message().Subject(std::to_string(type)).Type(type));
  PacketReader reader = Reader(Packet(messages));
  auto read = ReadAll(reader);
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(read[0][2], "1");
  EXPECT_EQ(read[2][2], "65535");
}

TEST_F(PacketReaderTest, PacketsCutShortEndCleanly) {
  const std::string whole = PacketHeader() + Packed(Message().To("TONAME").From("FROMNAME").Text("abc\r"));
  struct Case {
    size_t length;
    size_t messages;
    std::string to, from, text;
  } cases[] = {
      {0, 0, "", "", ""},
      {30, 0, "", "", ""},                    // inside the packet header
      {58, 0, "", "", ""},                    // header only, no zero word
      {59, 1, "", "", ""},                    // one byte of a type word
      {58 + 20, 1, "", "", ""},               // inside the fixed header
      {58 + 34 + 3, 1, "TON", "", ""},        // inside the To name
      {58 + 34 + 7 + 4, 1, "TONAME", "FROM", ""},
      {whole.size() - 2, 1, "TONAME", "FROMNAME", "abc"},  // no text terminator
      {whole.size(), 1, "TONAME", "FROMNAME", "abc\r"},    // no zero word
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    PacketReader reader = Reader(whole.substr(0, c.length));
    EXPECT_EQ(reader.cursor(), static_cast<int64_t>(std::min<size_t>(c.length, 58)) + 1);
    auto read = ReadAll(reader);
    ASSERT_EQ(read.size(), c.messages);
    if (c.messages == 1) {
      EXPECT_EQ(read[0][0], c.to);
      EXPECT_EQ(read[0][1], c.from);
      EXPECT_EQ(read[0][3], c.text);
      EXPECT_EQ(reader.cursor(), static_cast<int64_t>(c.length) + 1);
    }
    EXPECT_FALSE(reader.failed());
  }
}

TEST_F(PacketReaderTest, LongFieldsKeepAPrefixAndWhetherTheRestIsBlank) {
  const std::string blanks(1'000'000, ' ');
  PacketReader reader = Reader(Packet({
      Message().To("DUETLINK" + blanks).From(std::string(300, 'x')).Subject("PROFILE" + blanks + "X"),
  }));
  auto m = reader.ReadMessageHead();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->to.kept.size(), kKeptFieldLength);
  EXPECT_EQ(m->to.Trimmed(), "DUETLINK");
  EXPECT_EQ(m->from.kept, std::string(kKeptFieldLength, 'x'));
  EXPECT_FALSE(m->from.Trimmed().has_value());
  EXPECT_FALSE(m->subject.Trimmed().has_value());
  reader.ReadText(true);
  EXPECT_FALSE(reader.ReadMessageHead());
}

TEST_F(PacketReaderTest, TextScanNotesTheSeparators) {
  // Long enough that separators fall on the edges of the 64 KiB buffer.
  struct Case {
    std::string text;
    bool crLf, cr;
    int64_t afterCrLf, afterCr;  // relative to the text's start
  };
  // The text starts after the fixed header and "DUETLINK", "DUETLINK" and
  // "PROFILE" with their terminators; after fill and one byte more, a CR is
  // the buffer's last byte.
  std::string fill(65535 - (58 + 34 + 26) - 1, 'a');
  std::vector<Case> cases = {
      {"no separator", false, false, 0, 0},
      {"a\rb\rc", false, true, 0, 4},
      {"a\rb\r\nc\rd", true, true, 5, 7},
      {fill + "\r\nend", true, true, static_cast<int64_t>(fill.size()) + 2, static_cast<int64_t>(fill.size()) + 1},
      {fill + "x\r\nend", true, true, static_cast<int64_t>(fill.size()) + 3, static_cast<int64_t>(fill.size()) + 2},
      {fill + "\r", false, true, 0, static_cast<int64_t>(fill.size()) + 1},
      {fill + "x\r", false, true, 0, static_cast<int64_t>(fill.size()) + 2},
      {fill + "x\rz", false, true, 0, static_cast<int64_t>(fill.size()) + 2},
      // A LF makes a pair only right after a CR, also when it starts the
      // text or the buffer; the last pair counts, not a later lone LF.
      {"\nx\r", false, true, 0, 3},
      {"a\nb\r\nc\nd\r", true, true, 5, 9},
      {fill + "x\nend\r", false, true, 0, static_cast<int64_t>(fill.size()) + 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(c.text.size() > 20 ? c.text.size() - 10 : 0));
    PacketReader reader = Reader(Packet({Message().Text(c.text)}));
    ASSERT_TRUE(reader.ReadMessageHead());
    MessageText text = reader.ReadText(true);
    EXPECT_EQ(text.end - text.begin, static_cast<int64_t>(c.text.size()));
    EXPECT_EQ(text.hasCrLf, c.crLf);
    EXPECT_EQ(text.hasCr, c.cr);
    if (c.crLf) {
      EXPECT_EQ(text.afterLastCrLf - text.begin, c.afterCrLf);
    }
    if (c.cr) {
      EXPECT_EQ(text.afterLastCr - text.begin, c.afterCr);
    }
  }
}

}  // namespace
}  // namespace gate::rx

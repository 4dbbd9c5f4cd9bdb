// The decoder: the gateway's form and GNU uuencode's, the edge cases of
// its line rules, and every way a decode can fail, each leaving no output.
#include "uudecoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "command.h"
#include "rx_packet_fixture.h"

namespace gate::rx {
namespace {

using testing::CrLfLines;
using testing::GatewayEncode;

class UudecoderTest : public testing::PacketTest {
 protected:
  // The input file is written afresh on each call, but whatever already lies at 1.$$$ is left for
  // the decoder to meet, so a test can plant an old file or a folder there first.
  DecodeResult Decode(const std::string& input) {
    Write("in.$$$", input);
    return UudecodeFile(screen_, clock_, "in.$$$", "1.$$$");
  }
};

TEST_F(UudecoderTest, LineRules) {
  // "!!!!" stands for the bytes 0x04 0x10 0x41.
  std::string M1666 = "M";
  // M is a length of 45 (77 - 32), yet the line carries 1666 groups, 4998 bytes: the decoder goes
  // by the groups on the line, not by the count. With its M the line has 6665 characters, and one
  // more group is refused.
  for (int i = 0; i < 1666; ++i) M1666 += "!!!!";
  std::string bytes1666;
  for (int i = 0; i < 1666; ++i) bytes1666 += "\x04\x10\x41";
  // In the rows # is a length of 3 (35 - 32), and 86)C gives the values 24, 22, 9 and 35, whose 24
  // bits are the bytes 97, 98 and 99, abc.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    DecodeResult result;
    std::string output;
  } cases[] = {
      {"abc, then a zero line of a grave accent", {"begin 644 x", "#86)C", "`", "end"}, DecodeResult::kOk, "abc"},
      {"zero line of a blank", {"begin", "#86)C", " ", "not read"}, DecodeResult::kOk, "abc"},
      {"blank zero line stripped on the way", {"begin", "#86)C", ""}, DecodeResult::kOk, "abc"},
      {"length 1, one group: three bytes", {"begin", "!86)C", "`"}, DecodeResult::kOk, "abc"},
      {"grave accents count as 0", {"begin", "#````", "`"}, DecodeResult::kOk, std::string(3, '\0')},
      {"lines before the header", {"", "text", "begin 644 x", "#86)C", "`"}, DecodeResult::kOk, "abc"},
      {"a longer word starting with begin", {"beginning", "#86)C", "`"}, DecodeResult::kOk, "abc"},
      {"the whole line buffer", {"begin", M1666, "`"}, DecodeResult::kOk, bytes1666},
      {"capitals are no header", {"BEGIN 644 x", "#86)C", "`"}, DecodeResult::kNoHeader, ""},
      {"no header at all", {"text"}, DecodeResult::kNoHeader, ""},
      {"empty input", {}, DecodeResult::kNoHeader, ""},
      {"input ends before the zero line", {"begin", "#86)C"}, DecodeResult::kEndedEarly, ""},
      {"incomplete group", {"begin", "#86)", "`"}, DecodeResult::kIncompleteGroup, ""},
      {"character above the grave accent", {"begin", "#86~C", "`"}, DecodeResult::kBadCharacter, ""},
      {"control character", {"begin", "#86\tC", "`"}, DecodeResult::kBadCharacter, ""},
      {"bad length character", {"begin", "~86)C", "`"}, DecodeResult::kBadCharacter, ""},
      {"one group beyond the buffer", {"begin", M1666 + "!!!!", "`"}, DecodeResult::kLineTooLong, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old file is longer than the largest output, 4998 bytes, so an output that is not cut
    // shows up, and a failed decode must remove even a file it found there.
    Write("1.$$$", std::string(10'000, 'X'));  // left by an interrupted run
    EXPECT_EQ(Decode(CrLfLines(c.lines)), c.result);
    if (c.result == DecodeResult::kOk) {
      EXPECT_TRUE(Read("1.$$$") == c.output) << Read("1.$$$").size() << " bytes";
    } else {
      EXPECT_FALSE(Exists("1.$$$"));
    }
  }
}

TEST_F(UudecoderTest, GatewayFormDecodesToTheItemAndItsFill) {
  std::mt19937 random(7);
  // A full uuencoded line carries 45 bytes: 44 stops short of it, 46 spills one byte onto a second
  // line, 90 fills two.
  for (size_t length : {0, 1, 44, 45, 46, 90, 1000}) {
    SCOPED_TRACE(length);
    std::string item(length, '\0');
    for (char& c : item) c = static_cast<char>(random());
    ASSERT_EQ(Decode(CrLfLines(GatewayEncode(item))), DecodeResult::kOk);
    // Groups come out whole, so the item is followed by zeros up to a multiple of three: 1 byte
    // gains two, 44 gain one, 45 none.
    EXPECT_EQ(Read("1.$$$"), item + std::string((3 - length % 3) % 3, '\0'));
  }
}

TEST_F(UudecoderTest, GnuUuencodeFormDecodes) {
  if (!FindOnPath("uuencode")) GTEST_SKIP() << "GNU uuencode (sharutils) is not installed";
  std::mt19937 random(11);
  for (size_t length : {0, 1, 2, 45, 46, 4000}) {
    SCOPED_TRACE(length);
    std::string item(length, '\0');
    for (char& c : item) c = static_cast<char>(random());
    Write("item.bin", item);
    ASSERT_EQ(std::system("uuencode item.bin item.bin > item.uue"), 0);
    // The payload reaches the decoder with CR LF line ends, as the intake writes them.
    std::string encoded = Read("item.uue"), input;
    for (char c : encoded) input += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_EQ(Decode(input), DecodeResult::kOk);
    EXPECT_EQ(Read("1.$$$"), item + std::string((3 - length % 3) % 3, '\0'));
  }
}

TEST_F(UudecoderTest, FailureIsShownAtRow22ThenBlanked) {
  screen_.SetColour(kWhite);
  // The group has three of its four characters. The zero line is missing too, but the group is met
  // first and decides the result.
  EXPECT_EQ(Decode(CrLfLines({"begin", "#86)"})), DecodeResult::kIncompleteGroup);
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Incomplete group in data"));
  EXPECT_EQ(sink_.writes.back().row, 22);
  // Thirty blanks cover the 24 characters of the message. The sink keeps the writes in order, so
  // the message is found there although the row ends up empty.
  EXPECT_EQ(sink_.writes.back().text, std::string(30, ' '));
  EXPECT_EQ(clock_.sleeps.size(), 1u);
  EXPECT_EQ(Row(22), "");
}

TEST_F(UudecoderTest, MissingInputOpensNoOutput) {
  Write("1.$$$", "old");
  // The input has to be opened before the output is touched: here the old file survives, unlike in
  // the failures of LineRules.
  EXPECT_EQ(UudecodeFile(screen_, clock_, "none.$$$", "1.$$$"), DecodeResult::kNoInput);
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Can't open input file"));
  EXPECT_EQ(Read("1.$$$"), "old");
}

TEST_F(UudecoderTest, OutputThatCannotBeOpened) {
  std::filesystem::create_directory("1.$$$");
  EXPECT_EQ(Decode(CrLfLines({"begin", "#86)C", "`"})), DecodeResult::kNoOutput);
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Can't open output file"));
  // Cleaning up after this failure must not delete by name alone, since remove() also takes an
  // empty directory.
  EXPECT_TRUE(std::filesystem::is_directory("1.$$$"));
}

TEST_F(UudecoderTest, AnOutputFileThereAlreadyKeepsNoStaleBytes) {
  Write("in.$$$", CrLfLines({"begin", "#86)C", "`"}));
  Write("1.$$$", "stale bytes");
  ASSERT_EQ(UudecodeFile(screen_, clock_, "in.$$$", "1.$$$"), DecodeResult::kOk);
  // Written over without being cut, the file would read "abcle bytes".
  EXPECT_EQ(Read("1.$$$"), "abc");
}

TEST_F(UudecoderTest, BlanksItsTwoFieldsFirst) {
  for (int row : {5, 8}) {
    screen_.GotoXY(row, 1);
    screen_.Write(std::string(60, '#'));
  }
  Decode(CrLfLines({"begin", "#86)C", "`"}));
  // The two fields are 40 wide but not aligned: columns 11 to 50 in row 5, and 10 to 49 in row 8.
  EXPECT_EQ(Row(5), std::string(10, '#') + std::string(40, ' ') + std::string(10, '#'));
  EXPECT_EQ(Row(8), std::string(9, '#') + std::string(40, ' ') + std::string(11, '#'));
}

}  // namespace
}  // namespace gate::rx

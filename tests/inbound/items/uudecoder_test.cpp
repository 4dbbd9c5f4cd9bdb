// The decoder: the gateway's form and GNU uuencode's, the edge cases of
// its line rules, every way a decode can fail, and lines that arrive in
// pieces of any size.
#include "inbound/items/uudecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "common/command.h"
#include "common/screen.h"
#include "tests/inbound/rx_packet_fixture.h"

namespace gate::rx {
namespace {

using testing::CrLfLines;
using testing::GatewayEncode;

// Feeds the CR LF ended lines of input to a decoder, each line in pieces
// of at most piece bytes, and keeps what it hands out.
struct Decoded {
  DecodeResult result;
  std::string output;
  bool operator==(const Decoded&) const = default;
};

Decoded Decode(std::string_view input, size_t piece = 64 * 1024) {
  std::string output;
  Uudecoder decoder([&](std::span<const uint8_t> bytes) { output.append(bytes.begin(), bytes.end()); });
  while (!input.empty()) {
    size_t end = input.find("\r\n");
    std::string_view line = input.substr(0, end);
    for (size_t at = 0; at < line.size(); at += piece) {
      auto part = line.substr(at, piece);
      decoder.Take(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    }
    decoder.EndLine();
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 2);
  }
  return {decoder.Finish(), output};
}

// The same, each line handed over by TakeLine after its first bytes have
// gone in by Take (none when first is 0).
Decoded DecodeWholeLines(std::string_view input, size_t first) {
  std::string output;
  Uudecoder decoder([&](std::span<const uint8_t> bytes) { output.append(bytes.begin(), bytes.end()); });
  while (!input.empty()) {
    size_t end = input.find("\r\n");
    std::string_view line = input.substr(0, end);
    const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
    const size_t split = std::min(first, line.size());
    if (split > 0) decoder.Take(std::span(bytes, split));
    decoder.TakeLine(std::span(bytes + split, line.size() - split));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 2);
  }
  return {decoder.Finish(), output};
}

class UudecoderTest : public testing::PacketTest {};

TEST_F(UudecoderTest, LineRules) {
  // "!!!!" stands for the bytes 0x04 0x10 0x41.
  std::string M1666 = "M";
  for (int i = 0; i < 1666; ++i) M1666 += "!!!!";
  std::string bytes1666;
  for (int i = 0; i < 1666; ++i) bytes1666 += "\x04\x10\x41";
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
    Decoded whole = Decode(CrLfLines(c.lines));
    EXPECT_EQ(whole.result, c.result);
    if (c.result == DecodeResult::kOk) {
      EXPECT_TRUE(whole.output == c.output) << whole.output.size() << " bytes";
    }
    // Pieces of one byte, or of any size, decode the same; so do whole
    // lines handed over in one call, alone or after a piece of them.
    for (size_t piece : {1, 3, 4, 61}) EXPECT_TRUE(Decode(CrLfLines(c.lines), piece) == whole) << piece;
    for (size_t first : {size_t{0}, size_t{1}, size_t{5}}) {
      EXPECT_TRUE(DecodeWholeLines(CrLfLines(c.lines), first) == whole) << first;
    }
  }
}

TEST_F(UudecoderTest, GatewayFormDecodesToTheItemAndItsFill) {
  std::mt19937 random(7);
  for (size_t length : {0, 1, 44, 45, 46, 90, 1000}) {
    SCOPED_TRACE(length);
    std::string item(length, '\0');
    for (char& c : item) c = static_cast<char>(random());
    Decoded decoded = Decode(CrLfLines(GatewayEncode(item)));
    ASSERT_EQ(decoded.result, DecodeResult::kOk);
    EXPECT_EQ(decoded.output, item + std::string((3 - length % 3) % 3, '\0'));
  }
}

// Every character of a full data line is checked, wherever it stands:
// each place of the line holds in turn each kind of character that is not
// encoded text, and the line fails with nothing handed out.
TEST_F(UudecoderTest, ACharacterOutsideTheEncodingFailsTheLineAtAnyPlace) {
  const std::string item(45, 'x');
  const std::vector<std::string> lines = GatewayEncode(item);
  const std::string good = CrLfLines(lines);
  ASSERT_EQ(Decode(good).output.substr(0, 45), item);
  const size_t dataLine = good.find("\r\nM") + 2;  // the length character
  for (size_t at = 1; at <= 60; ++at) {
    for (char bad : {'\x1f', '\x61', '\x7f', '\x80', '\xff'}) {
      std::string input = good;
      input[dataLine + at] = bad;
      const Decoded decoded = Decode(input);
      EXPECT_EQ(decoded, (Decoded{DecodeResult::kBadCharacter, ""})) << at << " " << int(bad);
    }
  }
}

// Lines of every length from one group to past five steps of sixteen
// characters (a long line is decoded sixteen characters at a time, its
// last step overlapping the one before): every byte value, zero written
// as blank and as grave accent, decodes to its bytes, and so do many such
// lines together, past the bytes gathered before they are handed on; a
// character outside the encoding fails the line wherever it stands.
TEST_F(UudecoderTest, DataLinesOfEveryLengthDecodeAndFailAlike) {
  auto enc = [](int v, bool grave) { return static_cast<char>(v == 0 && grave ? '`' : 32 + v); };
  for (size_t groups = 1; groups <= 21; ++groups) {
    SCOPED_TRACE(groups);
    std::string bytes, line(1, 'M');
    for (size_t i = 0; i < 3 * groups; ++i) bytes += static_cast<char>(i * 37 + groups);
    for (size_t i = 0; i < bytes.size(); i += 3) {
      const auto b1 = static_cast<uint8_t>(bytes[i]), b2 = static_cast<uint8_t>(bytes[i + 1]),
                 b3 = static_cast<uint8_t>(bytes[i + 2]);
      const bool grave = i % 2 == 0;
      line += enc(b1 >> 2, grave);
      line += enc((b1 & 3) << 4 | b2 >> 4, grave);
      line += enc((b2 & 15) << 2 | b3 >> 6, grave);
      line += enc(b3 & 63, grave);
    }
    EXPECT_EQ(Decode(CrLfLines({"begin", line, "#86)C", "`"})), (Decoded{DecodeResult::kOk, bytes + "abc"}));
    const std::vector<std::string> many(400, line);  // 400 lines of up to 63 bytes: past 16 KiB
    std::string manyBytes;
    for (size_t i = 0; i < many.size(); ++i) manyBytes += bytes;
    std::vector<std::string> input{"begin"};
    input.insert(input.end(), many.begin(), many.end());
    input.push_back("`");
    EXPECT_TRUE(Decode(CrLfLines(input)) == (Decoded{DecodeResult::kOk, manyBytes}));
    for (size_t at = 1; at < line.size(); ++at) {
      for (char bad : {'\x1f', '\x61', '\x7f', '\x80', '\xe0', '\xff'}) {
        std::string broken = line;
        broken[at] = bad;
        EXPECT_EQ(Decode(CrLfLines({"begin", broken, "`"})), (Decoded{DecodeResult::kBadCharacter, ""}))
            << at << " " << int(bad);
      }
    }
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
    Decoded decoded = Decode(input);
    ASSERT_EQ(decoded.result, DecodeResult::kOk);
    EXPECT_EQ(decoded.output, item + std::string((3 - length % 3) % 3, '\0'));
  }
}

TEST_F(UudecoderTest, FailureIsShownAtRow22ThenBlanked) {
  screen_.SetColour(kWhite);
  ShowDecodeFailure(screen_, clock_, DecodeResult::kIncompleteGroup);
  EXPECT_TRUE(sink_.WroteAt(22, 20, "Incomplete group in data"));
  EXPECT_EQ(sink_.writes.back().row, 22);
  EXPECT_EQ(sink_.writes.back().text, std::string(30, ' '));
  EXPECT_EQ(clock_.sleeps.size(), 1u);
  EXPECT_EQ(Row(22), "");
}

TEST_F(UudecoderTest, BlanksItsTwoFieldsFirst) {
  for (int row : {5, 8}) {
    screen_.GotoXY(row, 1);
    screen_.Write(std::string(60, '#'));
  }
  ShowDecodeStart(screen_);
  EXPECT_EQ(Row(5), std::string(10, '#') + std::string(40, ' ') + std::string(10, '#'));
  EXPECT_EQ(Row(8), std::string(9, '#') + std::string(40, ' ') + std::string(11, '#'));
}

TEST(Uudecoder, ReadsNothingPastTheZeroLine) {
  std::string output;
  Uudecoder decoder([&](std::span<const uint8_t> bytes) { output.append(bytes.begin(), bytes.end()); });
  auto line = [&](std::string_view text) {
    decoder.Take(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    decoder.EndLine();
  };
  EXPECT_FALSE(decoder.sawLine());
  line("begin");
  EXPECT_TRUE(decoder.sawLine());
  line("#86)C");
  line("`");
  EXPECT_TRUE(decoder.done());
  line("~~~ not read");
  EXPECT_EQ(decoder.Finish(), DecodeResult::kOk);
  EXPECT_EQ(output, "abc");
}

}  // namespace
}  // namespace gate::rx

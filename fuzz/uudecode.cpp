// The decoder on arbitrary input, against a plain reading of its rules:
// lines end with CR LF; lines before the first that begins with "begin"
// are skipped; each data line is a length character whose value is not 0
// and whole groups of four characters from blank to grave accent (the
// grave accent counting as 0), each group three bytes; a line with no
// character or a first character of value 0 ends the data. Anything else
// (no header, no end, a broken group, a bad character, a line of more
// groups than the line buffer holds) fails. The lines reach the decoder in
// pieces whose sizes the input picks; they decode as the whole lines do.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "inbound/items/uudecoder.h"

namespace {

using namespace gate;

std::vector<std::string_view> CrLfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find("\r\n");
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 2);
  }
  return lines;
}

int Value(char c) {
  auto code = static_cast<unsigned char>(c);
  return code >= 32 && code <= 96 ? (code - 32) % 64 : -1;
}

// The decoded bytes, or nothing when the input must be refused.
std::optional<std::string> Decode(std::string_view input) {
  const size_t longestLine = 1 + 4 * (rx::kLineBufferSize / 3);
  std::vector<std::string_view> lines = CrLfLines(input);
  size_t i = 0;
  while (i < lines.size() && !lines[i].starts_with("begin")) ++i;
  if (i == lines.size()) return std::nullopt;
  std::string out;
  for (++i; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.size() > longestLine) return std::nullopt;
    if (line.empty() || Value(line[0]) == 0) return out;
    if (Value(line[0]) < 0 || (line.size() - 1) % 4 != 0) return std::nullopt;
    for (size_t g = 1; g < line.size(); g += 4) {
      int c[4];
      for (int k = 0; k < 4; ++k) {
        c[k] = Value(line[g + k]);
        if (c[k] < 0) return std::nullopt;
      }
      out += static_cast<char>(c[0] << 2 | c[1] >> 4);
      out += static_cast<char>((c[1] & 15) << 4 | c[2] >> 2);
      out += static_cast<char>((c[2] & 3) << 6 | c[3]);
    }
  }
  return std::nullopt;  // no zero line
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(fuzz::AsText(data, size));
  // The first byte sets the piece size, so one input tries one split.
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 67;

  std::string output;
  rx::Uudecoder decoder([&](std::span<const uint8_t> bytes) { output.append(bytes.begin(), bytes.end()); });
  for (std::string_view line : CrLfLines(input)) {
    for (size_t at = 0; at < line.size(); at += piece) {
      std::string_view part = line.substr(at, piece);
      decoder.Take(std::span(reinterpret_cast<const uint8_t*>(part.data()), part.size()));
    }
    decoder.EndLine();
  }
  rx::DecodeResult result = decoder.Finish();

  std::optional<std::string> expected = Decode(input);
  FUZZ_CHECK((result == rx::DecodeResult::kOk) == expected.has_value());
  if (expected) FUZZ_CHECK(output == *expected);
  return 0;
}

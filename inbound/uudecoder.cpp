#include "uudecoder.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "dos_names.h"
#include "text_file.h"

namespace gate::rx {

namespace {

constexpr size_t kGroupsPerLine = kLineBufferSize / 3;
// The length character and the groups of the longest line accepted; one
// byte more is kept to tell a longer line.
constexpr size_t kLongestLine = 1 + 4 * kGroupsPerLine;
constexpr std::string_view kHeaderWord = "begin";
constexpr auto kMessagePause = std::chrono::milliseconds(1500);
constexpr int kMessageRow = 22;
constexpr int kMessageCol = 20;
constexpr int kMessageWidth = 30;
constexpr int kBlankWidth = 40;

// 0..63 for blank to grave accent (which counts as 0), -1 for the rest.
int ValueOf(char c) {
  auto code = static_cast<unsigned char>(c);
  if (code < 32 || code > 96) return -1;
  return (code - 32) & 63;
}

void BlankField(Screen& screen, int row, int col) {
  screen.GotoXY(row, col);
  screen.Write(std::string(kBlankWidth, ' '));
  screen.GotoXY(row, col);
}

DecodeResult Fail(Screen& screen, Clock& clock, DecodeResult result) {
  screen.GotoXY(kMessageRow, kMessageCol);
  screen.Write(DecodeMessage(result));
  screen.Flush();
  clock.Sleep(kMessagePause);
  screen.GotoXY(kMessageRow, kMessageCol);
  screen.Write(std::string(kMessageWidth, ' '));
  return result;
}

// Decodes one data line (length character first) into out; the number of
// bytes, or the reason it cannot be decoded.
DecodeResult DecodeLine(std::string_view line, std::array<uint8_t, kLineBufferSize>& out, size_t& length) {
  std::string_view groups = line.substr(1);
  if (groups.size() % 4 != 0) return DecodeResult::kIncompleteGroup;
  length = 0;
  for (size_t i = 0; i < groups.size(); i += 4) {
    int c1 = ValueOf(groups[i]), c2 = ValueOf(groups[i + 1]);
    int c3 = ValueOf(groups[i + 2]), c4 = ValueOf(groups[i + 3]);
    if (c1 < 0 || c2 < 0 || c3 < 0 || c4 < 0) return DecodeResult::kBadCharacter;
    out[length++] = static_cast<uint8_t>(c1 << 2 | c2 >> 4);
    out[length++] = static_cast<uint8_t>((c2 & 15) << 4 | c3 >> 2);
    out[length++] = static_cast<uint8_t>((c3 & 3) << 6 | c4);
  }
  return DecodeResult::kOk;
}

// From the line after the header to the zero line.
DecodeResult DecodeData(LineReader& input, BufferedWriter& output) {
  std::array<uint8_t, kLineBufferSize> bytes;
  std::string line;
  bool cut = false;
  for (;;) {
    if (!input.Next(line, cut)) return DecodeResult::kEndedEarly;
    if (cut) return DecodeResult::kLineTooLong;
    // A line without even a length character (a blank one, its blank
    // stripped on the way) is taken as the zero line.
    if (line.empty()) return DecodeResult::kOk;
    int lengthValue = ValueOf(line[0]);
    if (lengthValue < 0) return DecodeResult::kBadCharacter;
    if (lengthValue == 0) return DecodeResult::kOk;
    size_t length = 0;
    if (auto result = DecodeLine(line, bytes, length); result != DecodeResult::kOk) return result;
    output.Write(std::span(bytes.data(), length));
  }
}

DecodeResult FindHeaderAndDecode(LineReader& input, BufferedWriter& output) {
  std::string line;
  bool cut = false;
  for (;;) {
    if (!input.Next(line, cut)) return DecodeResult::kNoHeader;
    if (line.starts_with(kHeaderWord)) return DecodeData(input, output);
  }
}

}  // namespace

std::string_view DecodeMessage(DecodeResult result) {
  switch (result) {
    case DecodeResult::kOk: return {};
    case DecodeResult::kNoInput: return "Can't open input file";
    case DecodeResult::kNoOutput: return "Can't open output file";
    case DecodeResult::kNoHeader: return "Header line not found";
    case DecodeResult::kEndedEarly: return "Data ended before end line";
    case DecodeResult::kIncompleteGroup: return "Incomplete group in data";
    case DecodeResult::kBadCharacter: return "Bad character in data";
    case DecodeResult::kLineTooLong: return "Data line too long";
    case DecodeResult::kWriteFailed: return "Can't write output file";
  }
  return {};
}

DecodeResult UudecodeFile(Screen& screen, Clock& clock, std::string_view inputName,
                          std::string_view outputName) {
  BlankField(screen, 5, 11);
  int inputFd = LineReader::OpenForReading(std::string(inputName));
  if (inputFd < 0) return Fail(screen, clock, DecodeResult::kNoInput);
  LineReader input(inputFd, kLongestLine);

  BlankField(screen, 8, 10);
  std::string outputPath(outputName);
  int outputFd = BufferedWriter::OpenTruncated(outputPath);
  if (outputFd < 0) return Fail(screen, clock, DecodeResult::kNoOutput);
  BufferedWriter output(outputFd);

  DecodeResult result = FindHeaderAndDecode(input, output);
  // A read error ends the input early: the data is not complete.
  if (result == DecodeResult::kOk && input.failed()) result = DecodeResult::kEndedEarly;
  if (!output.Close() && result == DecodeResult::kOk) result = DecodeResult::kWriteFailed;
  if (result == DecodeResult::kOk) return result;
  ::unlink(outputPath.c_str());
  return Fail(screen, clock, result);
}

}  // namespace gate::rx

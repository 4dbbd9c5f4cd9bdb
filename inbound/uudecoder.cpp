/*
 * Decodes uuencoded lines as a stream and shows the decoder's screen messages. Take gathers the
 * pieces of one line, EndLine judges the line and moves the stage from header to data to done, and
 * DecodeLine adds its bytes to a buffer that HandOn passes to the output. Finish, called after the
 * last line, turns the stage reached into the outcome.
 */
#include "uudecoder.h"

#include <chrono>
#include <cstring>
#include <string>

#include "screen_layout.h"

namespace gate::rx {

namespace {

constexpr std::string_view kHeaderWord = "begin";
constexpr auto kMessagePause = std::chrono::milliseconds(1500);

// Lies above the largest value, 63, so its bit survives when values are ORed together and one test
// covers a whole group.
constexpr uint8_t kNoValue = 0x80;

// 0..63 for blank to grave accent (which counts as 0), kNoValue for the rest.
constexpr std::array<uint8_t, 256> MakeValues() {
  std::array<uint8_t, 256> values{};
  for (int code = 0; code < 256; ++code) {
    // The mask folds the grave accent onto 0: 96 - 32 = 64, and 64 & 63 = 0. An "M" (77) gives 45.
    values[code] = code < 32 || code > 96 ? kNoValue : static_cast<uint8_t>((code - 32) & 63);
  }
  return values;
}
constexpr std::array<uint8_t, 256> kValues = MakeValues();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed.
uint8_t ValueOf(char c) { return kValues[static_cast<unsigned char>(c)]; }

void BlankField(Screen& screen, ScreenPosition at) {
  MoveTo(screen, at);
  static const std::string kBlanks(kDecoderFieldWidth, ' ');  // made once: two fields of every item
  screen.Write(kBlanks);
  MoveTo(screen, at);
}

}  // namespace

std::string_view DecodeMessage(DecodeResult result) {
  switch (result) {
    case DecodeResult::kOk: return {};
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

void Uudecoder::Take(std::span<const uint8_t> piece) {
  if (stage_ == Stage::kDone || cut_) return;
  size_t room = line_.size() - used_;
  size_t n = piece.size();
  if (n > room) {
    // What fits is still kept, so an overlong line before the data can be recognised as the
    // header; cut_ makes later pieces of the line ignored.
    cut_ = true;
    n = room;
  }
  std::memcpy(line_.data() + used_, piece.data(), n);
  used_ += n;
}

void Uudecoder::EndLine() {
  sawLine_ = true;
  std::string_view line(line_.data(), used_);
  // The state is reset before any return so the next line starts clean; the view stays valid
  // because the bytes remain until the next Take.
  const bool cut = cut_;
  used_ = 0;
  cut_ = false;
  if (stage_ == Stage::kHeader) {
    if (line.starts_with(kHeaderWord)) stage_ = Stage::kData;
    return;
  }
  if (stage_ == Stage::kDone) return;
  if (cut) return Stop(DecodeResult::kLineTooLong);
  // A line without even a length character (a blank one, its blank
  // stripped on the way) is taken as the zero line.
  if (line.empty()) return Stop(DecodeResult::kOk);
  uint8_t lengthValue = ValueOf(line[0]);
  if (lengthValue == kNoValue) return Stop(DecodeResult::kBadCharacter);
  if (lengthValue == 0) return Stop(DecodeResult::kOk);
  if (DecodeResult result = DecodeLine(line); result != DecodeResult::kOk) Stop(result);
}

// Decodes one data line (length character first) after the bytes of the
// lines before it. A line that fails adds nothing.
DecodeResult Uudecoder::DecodeLine(std::string_view line) {
  std::string_view groups = line.substr(1);
  if (groups.size() % 4 != 0) return DecodeResult::kIncompleteGroup;
  // Makes room before the write position is taken. The longest line has 1666 groups, 4998 bytes,
  // so it fits an emptied buffer.
  if (out_.size() - outUsed_ < groups.size() / 4 * 3) HandOn();
  uint8_t* bytes = out_.data() + outUsed_;
  size_t length = 0;
  for (size_t i = 0; i < groups.size(); i += 4) {
    unsigned c1 = ValueOf(groups[i]), c2 = ValueOf(groups[i + 1]);
    unsigned c3 = ValueOf(groups[i + 2]), c4 = ValueOf(groups[i + 3]);
    if ((c1 | c2 | c3 | c4) & kNoValue) return DecodeResult::kBadCharacter;
    // Four 6-bit values make three bytes: "0V%T" has the values 16, 54, 5 and 52, which give 67,
    // 97 and 116, "Cat".
    bytes[length++] = static_cast<uint8_t>(c1 << 2 | c2 >> 4);
    bytes[length++] = static_cast<uint8_t>((c2 & 15) << 4 | c3 >> 2);
    bytes[length++] = static_cast<uint8_t>((c3 & 3) << 6 | c4);
  }
  // Advancing only here is what discards the groups already written when a later one is bad.
  outUsed_ += length;
  return DecodeResult::kOk;
}

void Uudecoder::HandOn() {
  if (outUsed_ > 0) output_(std::span(out_.data(), outUsed_));
  outUsed_ = 0;
}

void Uudecoder::Stop(DecodeResult result) {
  // Only a good end hands on the remaining bytes; after a failure they stay in the buffer and are
  // never delivered.
  if (result == DecodeResult::kOk) HandOn();
  stage_ = Stage::kDone;
  result_ = result;
}

DecodeResult Uudecoder::Finish() {
  switch (stage_) {
    case Stage::kHeader: return DecodeResult::kNoHeader;
    // Input that stops without a zero line is a failure even if every data line decoded.
    case Stage::kData: return DecodeResult::kEndedEarly;
    case Stage::kDone: return result_;
  }
  return result_;
}

void ShowDecodeStart(Screen& screen) {
  BlankField(screen, kDecoderInputAt);
  BlankField(screen, kDecoderOutputAt);
}

void ShowDecodeFailure(Screen& screen, Clock& clock, DecodeResult result) {
  MoveTo(screen, kDecodeFailureAt);
  screen.Write(DecodeMessage(result));
  // Flushed before the sleep so the message is visible during the pause, which holds up the caller
  // for 1.5 seconds.
  screen.Flush();
  clock.Sleep(kMessagePause);
  MoveTo(screen, kDecodeFailureAt);
  screen.Write(std::string(kDecodeFailureWidth, ' '));
}

}  // namespace gate::rx

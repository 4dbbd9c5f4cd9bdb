// Turns the payload lines of a gateway message back into the item's bytes,
// as the lines arrive: nothing of the item is kept but the line at hand.
//
// Input: lines, each handed over in pieces and then ended. Lines before the
// first one that begins with "begin" are skipped; then come data lines (a
// length character whose value is not 0, then groups of four characters,
// each group three bytes), ended by the zero line, whose first character is
// a blank or a grave accent. A character's value is its code minus 32, the
// grave accent counting as 0. The length character only tells a data line
// from the zero line: every group yields three bytes, so the gateway's NUL
// completion bytes and GNU uuencode's short last line both decode.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "common/clock.h"
#include "common/screen.h"

namespace gate::rx {

// The bytes one data line may yield; a line with more groups than fit
// is refused.
constexpr size_t kLineBufferSize = 5000;

enum class DecodeResult {
  kOk,
  kNoOutput,
  kNoHeader,
  kEndedEarly,
  kIncompleteGroup,
  kBadCharacter,
  kLineTooLong,
  kWriteFailed,
};

// The words shown when a decode fails.
std::string_view DecodeMessage(DecodeResult result);

class Uudecoder {
 public:
  // Receives the decoded bytes in order, in pieces of up to kOutputSize
  // bytes, the last of them when the zero line comes. Bytes handed out
  // before a failure are not the item: whoever keeps them must drop them
  // when Finish says so.
  using Output = std::function<void(std::span<const uint8_t>)>;

  explicit Uudecoder(Output output) : output_(std::move(output)) {}

  // A piece of the current line, without its line end.
  void Take(std::span<const uint8_t> piece);
  void EndLine();
  // The rest of the current line and its end in one call: Take, then
  // EndLine. A whole line is decoded where it lies, without a copy.
  void TakeLine(std::span<const uint8_t> rest);
  // The input is over: the outcome of the whole decode.
  DecodeResult Finish();

  // The zero line came, or the data failed: further lines are not read.
  bool done() const { return stage_ == Stage::kDone; }
  // At least one line was ended.
  bool sawLine() const { return sawLine_; }

 private:
  // The length character and the groups of the longest line accepted.
  static constexpr size_t kLongestLine = 1 + 4 * (kLineBufferSize / 3);
  enum class Stage { kHeader, kData, kDone };

  // Decoded bytes gathered before they are handed on: one call for many
  // lines instead of one for each.
  static constexpr size_t kOutputSize = 16 * 1024;

  void EndLine(std::string_view line, bool cut);
  DecodeResult DecodeLine(std::string_view line);
  void Stop(DecodeResult result);
  void HandOn();

  Output output_;
  Stage stage_ = Stage::kHeader;
  DecodeResult result_ = DecodeResult::kOk;
  bool sawLine_ = false;
  // Left uninitialised: a decoder is made for every gateway message, and
  // only the bytes up to used_ and outUsed_ are ever read.
  std::array<char, kLongestLine> line_;
  size_t used_ = 0;
  bool cut_ = false;
  // Four bytes beyond kOutputSize: a group's three bytes are stored as one
  // word of four, and sixteen characters' twelve as sixteen.
  std::array<uint8_t, kOutputSize + 4> out_;
  size_t outUsed_ = 0;
};

// Blanks the decoder's two fields (screen_layout.h) as a decode starts.
void ShowDecodeStart(Screen& screen);
// Shows why a decode failed in its status row, leaves it for a short
// pause and blanks it again.
void ShowDecodeFailure(Screen& screen, Clock& clock, DecodeResult result);

}  // namespace gate::rx

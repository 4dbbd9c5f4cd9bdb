// Turns the payload lines of a gateway message back into the item's bytes.
//
// Input: lines ended by CR LF. Lines before the first one that begins with
// "begin" are skipped; then come data lines (a length character whose value
// is not 0, then groups of four characters, each group three bytes), ended
// by the zero line, whose first character is a blank or a grave accent. A
// character's value is its code minus 32, the grave accent counting as 0.
// The length character only tells a data line from the zero line: every
// group yields three bytes, so the gateway's NUL completion bytes and GNU
// uuencode's short last line both decode.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "clock.h"
#include "screen.h"

namespace gate::rx {

// The bytes one data line may yield; a line with more groups than fit
// is refused.
constexpr size_t kLineBufferSize = 5000;

enum class DecodeResult {
  kOk,
  kNoInput,
  kNoOutput,
  kNoHeader,
  kEndedEarly,
  kIncompleteGroup,
  kBadCharacter,
  kLineTooLong,
  kWriteFailed,
};

// The words shown at row 22, column 20 when a decode fails.
std::string_view DecodeMessage(DecodeResult result);

// Decodes inputName into outputName (both in the working directory, names
// matched without regard to case). An output file that exists is emptied
// first. On failure the message is shown, stays for a short pause and is
// blanked again, and what was written to the output is removed.
DecodeResult UudecodeFile(Screen& screen, Clock& clock, std::string_view inputName,
                          std::string_view outputName);

}  // namespace gate::rx

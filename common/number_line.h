// A number line: a line of item text whose field is a number, or the
// BoardNumber setting, read as the door reads a number. Blanks before the
// number are passed over; then come an optional sign, digits with an
// optional fraction, and an optional exponent written E or D. The number
// ends at the first byte that cannot go on with it and what follows is not
// read; a line without digits reads as 0.
//
// The blanks before a number and the zeros before its first other digit
// leave its value as it is, so however many there are they cost nothing to
// hold: only the number's own characters count, and a number whose own
// characters go on past kLongestNumber is too large for any field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gate {

constexpr size_t kLongestNumber = 4096;

// The line's number; nothing when it is beyond the range of a double.
std::optional<double> ReadLeadingNumber(std::string_view line);

// True when the line's number has a digit: false for a line that reads as
// 0 only because it holds no number.
bool HoldsNumber(std::string_view line);

// The line's number rounded to the nearest whole number, halves to the
// even neighbour (2.5 gives 2): a number line read into a whole-number
// field. Nothing when it is beyond the range of a double.
std::optional<double> ReadWholeNumber(std::string_view line);

// For a line held only in part: true when held, its first bytes, shows
// that its number ended there, because a byte that no number is written
// with comes after the number's start.
bool NumberEndsWithin(std::string_view held);

// The lead of a number line passed over as the line's bytes come, in
// pieces of any size: what of it counts (a sign, and one zero for any run
// of leading zeros: "000.5" reads as "0.5") goes into the line's kept text.
class NumberLead {
 public:
  // Takes the lead's bytes from the front of bytes; the count taken. Once
  // it takes fewer than it is given, the lead is over and the rest of the
  // line is the number's own.
  size_t Pass(std::span<const uint8_t> bytes, std::string& kept);
  bool over() const { return state_ == State::kOver; }
  // At the line's end: a lead of zeros alone is the number 0. The lead is
  // then ready for the next line.
  void End(std::string& kept);

 private:
  enum class State { kBlanks, kZeros, kOver };
  State state_ = State::kBlanks;
  bool zeroPassed_ = false;
};

}  // namespace gate

#include "common/number_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace gate {

namespace {

constexpr char kBlank = ' ';
constexpr char kPoint = '.';

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }
bool IsExponentMark(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// A byte that can stand somewhere in a number.
bool CanBeInNumber(char c) { return IsDigit(c) || IsSign(c) || c == kPoint || IsExponentMark(c); }

// Where the parts of a line's number lie, as offsets into the line.
struct NumberParts {
  size_t start = 0;        // the sign, or the first digit or the point
  size_t digitsStart = 0;  // after the sign
  size_t wholeEnd = 0;     // after the digits before the point
  size_t mantissaEnd = 0;  // after the point and its digits
  size_t exponentEnd = 0;  // after the exponent's digits; mantissaEnd when it has none
  size_t digits = 0;       // before and after the point
};

NumberParts Scan(std::string_view line) {
  NumberParts n;
  size_t i = 0;
  while (i < line.size() && line[i] == kBlank) ++i;
  n.start = i;
  if (i < line.size() && IsSign(line[i])) ++i;
  n.digitsStart = i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  n.wholeEnd = i;
  n.digits = i - n.digitsStart;
  if (i < line.size() && line[i] == kPoint) {
    const size_t fraction = ++i;
    while (i < line.size() && IsDigit(line[i])) ++i;
    n.digits += i - fraction;
  }
  n.mantissaEnd = i;
  n.exponentEnd = i;
  if (i < line.size() && IsExponentMark(line[i])) {
    size_t j = i + 1;
    if (j < line.size() && IsSign(line[j])) ++j;
    const size_t exponentDigits = j;
    while (j < line.size() && IsDigit(line[j])) ++j;
    if (j > exponentDigits) n.exponentEnd = j;
  }
  return n;
}

// The number of a line that holds a sign and up to 15 digits and nothing
// more of a number (no point, no exponent mark after them), read in one
// pass; nothing for any other line. Most number lines of an item are such.
std::optional<double> ReadShortWholeNumber(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == kBlank) ++i;
  const bool negative = i < line.size() && line[i] == '-';
  if (i < line.size() && IsSign(line[i])) ++i;
  const size_t digits = i;
  uint64_t whole = 0;
  for (; i < line.size() && IsDigit(line[i]) && i - digits < 15; ++i) whole = whole * 10 + static_cast<uint64_t>(line[i] - '0');
  if (i == digits) return std::nullopt;
  if (i < line.size() && (IsDigit(line[i]) || line[i] == kPoint || IsExponentMark(line[i]))) return std::nullopt;
  const double value = static_cast<double>(whole);
  return negative ? -value : value;
}

}  // namespace

std::optional<double> ReadLeadingNumber(std::string_view line) {
  if (std::optional<double> value = ReadShortWholeNumber(line)) return value;
  const NumberParts n = Scan(line);
  if (n.digits == 0) return 0.0;
  // Most number lines are whole numbers of a few digits: below 10^15 they
  // are exact as doubles, so strtod, which is most of a toss's time on
  // them, is left for the rest.
  const size_t wholeDigits = n.wholeEnd - n.digitsStart;
  const bool wholeOnly =
      n.wholeEnd == line.size() || (line[n.wholeEnd] != kPoint && !IsExponentMark(line[n.wholeEnd]));
  if (wholeDigits > 0 && wholeDigits <= 15 && wholeOnly) {
    uint64_t whole = 0;
    for (size_t i = n.digitsStart; i < n.wholeEnd; ++i) whole = whole * 10 + static_cast<uint64_t>(line[i] - '0');
    const double value = static_cast<double>(whole);
    return line[n.start] == '-' ? -value : value;
  }
  std::string number(line.substr(n.start, n.mantissaEnd - n.start));
  if (n.exponentEnd > n.mantissaEnd) {
    number += 'e';
    number += line.substr(n.mantissaEnd + 1, n.exponentEnd - n.mantissaEnd - 1);
  }
  // strtod reads the C locale's form: no program of the gateway sets a locale.
  errno = 0;
  const double value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return std::nullopt;
  return value;
}

bool HoldsNumber(std::string_view line) { return Scan(line).digits > 0; }

std::optional<double> ReadWholeNumber(std::string_view line) {
  const std::optional<double> value = ReadLeadingNumber(line);
  if (!value) return std::nullopt;
  return std::nearbyint(*value);
}

bool NumberEndsWithin(std::string_view held) {
  const size_t start = held.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return false;
  return std::any_of(held.begin() + static_cast<std::ptrdiff_t>(start), held.end(),
                     [](char c) { return !CanBeInNumber(c); });
}

size_t NumberLead::Pass(std::span<const uint8_t> bytes, std::string& kept) {
  size_t i = 0;
  for (; i < bytes.size() && state_ != State::kOver; ++i) {
    const char c = static_cast<char>(bytes[i]);
    if (state_ == State::kBlanks && c == kBlank) continue;
    if (state_ == State::kBlanks && IsSign(c)) {
      kept += c;
      state_ = State::kZeros;
      continue;
    }
    if (c == '0') {
      state_ = State::kZeros;
      zeroPassed_ = true;
      continue;
    }
    if (zeroPassed_) kept += '0';
    state_ = State::kOver;
    break;
  }
  return i;
}

void NumberLead::End(std::string& kept) {
  if (state_ != State::kOver && zeroPassed_) kept += '0';
  state_ = State::kBlanks;
  zeroPassed_ = false;
}

}  // namespace gate

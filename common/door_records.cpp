/*
 * Converts fixed-length door records to and from text with one line per field. Two constant field
 * tables, checked at compile time, drive both directions: export walks a table and formats the
 * bytes at each offset, import walks the same table and stores line i into field i. Import
 * collects the record in a buffer of its own and hands it over once every line has been accepted.
 * The number formatters and the rounding of record counts keep no state.
 */
#include "common/door_records.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "common/le.h"
#include "common/number_line.h"

namespace gate {

namespace {

constexpr FieldSpec T(uint16_t offset, uint16_t width) { return {offset, width, FieldKind::kText}; }
constexpr FieldSpec I16(uint16_t offset) { return {offset, 2, FieldKind::kInt16}; }
constexpr FieldSpec I32(uint16_t offset) { return {offset, 4, FieldKind::kInt32}; }

// The order of these statements is the field order that the item lines follow; the trailing
// numbers count from 1, so field 5 is f[4]. An entry left out would leave a zero-width field at
// offset 0 at the end, which the packing check below refuses.
constexpr std::array<FieldSpec, 72> MakeProfileFields() {
  std::array<FieldSpec, 72> f{};
  size_t n = 0;
  f[n++] = T(0, 30);    // 1
  f[n++] = T(30, 30);   // 2
  f[n++] = T(60, 30);   // 3
  f[n++] = T(90, 40);   // 4
  f[n++] = I32(130);    // 5
  f[n++] = I16(134);    // 6
  f[n++] = T(136, 10);  // 7
  f[n++] = T(146, 10);  // 8
  f[n++] = T(156, 3);   // 9
  f[n++] = I16(159);    // 10
  f[n++] = I16(161);    // 11
  f[n++] = I32(163);    // 12
  f[n++] = T(167, 15);  // 13
  f[n++] = T(182, 2);   // 14
  f[n++] = T(184, 20);  // 15
  f[n++] = I16(204);    // 16
  f[n++] = T(206, 3);   // 17
  // Starts at 209, 279, 349, 419 and 489; the last one ends at 559, where field 23 begins.
  for (uint16_t i = 0; i < 5; ++i) f[n++] = T(static_cast<uint16_t>(209 + 70 * i), 70);  // 18-22
  f[n++] = I16(559);    // 23
  f[n++] = T(561, 30);  // 24
  f[n++] = I16(591);    // 25
  f[n++] = I16(593);    // 26
  f[n++] = T(595, 3);   // 27
  f[n++] = T(598, 10);  // 28
  f[n++] = T(608, 10);  // 29
  for (uint16_t i = 0; i < 4; ++i) f[n++] = I16(static_cast<uint16_t>(618 + 2 * i));  // 30-33
  f[n++] = I32(626);    // 34
  f[n++] = I32(630);    // 35
  f[n++] = T(634, 15);  // 36
  f[n++] = I16(649);    // 37
  f[n++] = T(651, 3);   // 38
  f[n++] = T(654, 2);   // 39
  f[n++] = T(656, 20);  // 40
  f[n++] = I16(676);    // 41
  for (uint16_t i = 0; i < 30; ++i) f[n++] = T(static_cast<uint16_t>(678 + 10 * i), 10);  // 42-71
  f[n++] = T(978, 12);  // 72
  return f;
}

constexpr std::array<FieldSpec, 10> kClassifiedFields = {
    FieldSpec{0, 8, FieldKind::kFloat64}, T(8, 10), T(18, 30), T(48, 30),
    T(78, 78), T(156, 78), T(234, 78), T(312, 78), T(390, 78), T(468, 12),
};

constexpr std::array<FieldSpec, 72> kProfileFields = MakeProfileFields();

// True when each field starts where the one before it ends and the last ends at length. In the
// classified table the ends run 8, 18, 48, 78, 156, 234, 312, 390, 468, 480. Import relies on
// this: without gaps no byte keeps a mere filler blank by accident, and no field reaches past the
// record.
constexpr bool FieldsPacked(const auto& fields, size_t length) {
  size_t at = 0;
  for (const FieldSpec& f : fields) {
    if (f.offset != at) return false;
    at += f.width;
  }
  return at == length;
}
static_assert(FieldsPacked(kProfileFields, kProfileRecordLength));
static_assert(FieldsPacked(kClassifiedFields, kClassifiedRecordLength));

const RecordLayout kProfile{kProfileRecordLength, kProfileFields};
const RecordLayout kClassified{kClassifiedRecordLength, kClassifiedFields};

void AppendField(std::string& text, const FieldSpec& f, const uint8_t* at) {
  switch (f.kind) {
    // Text goes out at its full width, padding included, so an exported text line keeps its
    // trailing blanks.
    case FieldKind::kText: text.append(reinterpret_cast<const char*>(at), f.width); break;
    case FieldKind::kInt16: text += FormatInteger(GetI16(at)); break;
    case FieldKind::kInt32: text += FormatInteger(GetI32(at)); break;
    case FieldKind::kFloat64: text += FormatFloat(GetF64(at)); break;
  }
}

// Stores one line into its field, whose bytes are blanks before; false
// when a number does not fit.
bool StoreField(const FieldSpec& f, std::string_view line, uint8_t* at) {
  if (f.kind == FieldKind::kText) {
    // A longer line is cut to the field's width and a shorter one leaves the blanks after it: "AB"
    // in a 3-byte field is stored as "AB ". Text is therefore never refused.
    std::memcpy(at, line.data(), std::min(line.size(), static_cast<size_t>(f.width)));
    return true;
  }
  if (f.kind == FieldKind::kFloat64) {
    const std::optional<double> value = ReadLeadingNumber(line);
    if (!value) return false;
    PutF64(at, *value);
    return true;
  }
  const std::optional<double> number = ReadWholeNumber(line);
  if (!number) return false;
  const double whole = *number;
  // A double holds both limits of either integer type exactly, so the comparison below loses
  // nothing.
  double low = f.kind == FieldKind::kInt16 ? std::numeric_limits<int16_t>::min()
                                           : std::numeric_limits<int32_t>::min();
  double high = f.kind == FieldKind::kInt16 ? std::numeric_limits<int16_t>::max()
                                            : std::numeric_limits<int32_t>::max();
  // Must come before the casts, since converting a double outside the target's range is undefined.
  // For a 16-bit field 32767 passes and 32768 is refused; the negated form refuses a NaN too.
  if (!(whole >= low && whole <= high)) return false;
  if (f.kind == FieldKind::kInt16) {
    PutI16(at, static_cast<int16_t>(whole));
  } else {
    PutI32(at, static_cast<int32_t>(whole));
  }
  return true;
}

}  // namespace

const RecordLayout& ProfileLayout() { return kProfile; }
const RecordLayout& ClassifiedLayout() { return kClassified; }

std::string ItemTextFromRecord(const RecordLayout& layout, std::span<const uint8_t> record) {
  std::string text;
  // Stops before the last field, whose bytes are not exported. Adding 1 to i instead of
  // subtracting 1 from the size keeps an empty table from wrapping around.
  for (size_t i = 0; i + 1 < layout.fields.size(); ++i) {
    AppendField(text, layout.fields[i], record.data() + layout.fields[i].offset);
    text += "\r\n";
  }
  text += kLastFieldLine;
  text += "\r\n";
  return text;
}

ItemDecode RecordFromItemLines(const RecordLayout& layout, std::span<const std::string_view> lines,
                               std::span<uint8_t> record) {
  // Lines beyond the field count are ignored. The last field takes its line like the others, so an
  // exported record comes back with "NONE" and 8 blanks in its 12-byte last field.
  if (lines.size() < layout.fields.size()) return ItemDecode::kTooFewLines;
  // Blanks: what a text field holds beyond its line. The fields cover the
  // record, and a number's field is written whole.
  std::vector<uint8_t> built(layout.length, ' ');
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldSpec& f = layout.fields[i];
    if (!StoreField(f, lines[i], built.data() + f.offset)) return ItemDecode::kNumberOutOfRange;
  }
  // The length comes from the layout, not from the span, so record must hold at least
  // layout.length bytes.
  std::memcpy(record.data(), built.data(), layout.length);
  return ItemDecode::kOk;
}

ItemDecode RecordFromItemLines(const RecordLayout& layout, const std::vector<std::string>& lines,
                               std::span<uint8_t> record) {
  // The views borrow the caller's strings, which outlive this call; no text is copied.
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  return RecordFromItemLines(layout, views, record);
}

std::string FormatInteger(int64_t value) {
  // Made in place: every message's number goes through here.
  char digits[24];
  // A blank stands where a minus sign would. The longest result, the lowest 64-bit value, takes 20
  // characters, so the buffer is large enough.
  char* first = digits;
  if (value >= 0) *first++ = ' ';
  const char* end = std::to_chars(first, std::end(digits), value).ptr;
  return std::string(digits, static_cast<size_t>(end - digits));
}

std::string FormatFloat(double value) {
  std::string digits;
  // The sign is put back at the front at the end, chosen by value < 0, so a negative zero gives "
  // 0 ".
  double magnitude = std::fabs(value);
  if (magnitude < 1e16 && magnitude == std::floor(magnitude)) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.0f", magnitude);
    digits = buffer;
  } else {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    digits.assign(buffer, error == std::errc() ? end : buffer);
  }
  digits.insert(digits.begin(), value < 0 ? '-' : ' ');
  digits += ' ';
  return digits;
}

uint64_t RoundedRecordCount(uint64_t fileLength, size_t recordLength) {
  uint64_t whole = fileLength / recordLength;
  uint64_t rest = fileLength % recordLength;
  uint64_t twice = 2 * rest;
  // Comparing twice the remainder with the record length finds the half without fractions. With
  // 480-byte records, 720 bytes are one and a half and go up to 2, while 1200 bytes are two and a
  // half and stay at 2. recordLength must not be zero.
  if (twice > recordLength || (twice == recordLength && whole % 2 == 1)) ++whole;
  return whole;
}

}  // namespace gate

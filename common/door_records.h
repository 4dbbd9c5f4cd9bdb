// The door's fixed records and their item text: one field per line, numbers
// in signed decimal, the record's last field replaced by the line "NONE".
//
// ProfileRecord, 990 bytes (profile.dat, profile.3pr): 72 fields, table in
// door_records.cpp. ClassifiedRecord, 480 bytes (match.ad, match.3cl):
// field 1 a little-endian IEEE 754 double at offset 0, fields 2..9 text,
// field 10 the 12-character last field at offset 468. PostRecord, 63 bytes
// (post.dat): text compared with net-message line 4 at offset 0 (30 bytes),
// with line 3 at offset 30 (30 bytes), 3 bytes not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gate {

enum class FieldKind { kText, kInt16, kInt32, kFloat64 };

struct FieldSpec {
  uint16_t offset;
  uint16_t width;
  FieldKind kind;
};

struct RecordLayout {
  size_t length;
  std::span<const FieldSpec> fields;  // in field order; the last is never exported
};

constexpr size_t kProfileRecordLength = 990;
constexpr size_t kClassifiedRecordLength = 480;
constexpr size_t kPostRecordLength = 63;
constexpr size_t kPostLine4Offset = 0;
constexpr size_t kPostLine3Offset = 30;
constexpr size_t kPostTextWidth = 30;
constexpr std::string_view kLastFieldLine = "NONE";

const RecordLayout& ProfileLayout();     // 72 fields
const RecordLayout& ClassifiedLayout();  // 10 fields

// The item text of a record (layout.length bytes): CR LF ended lines for
// every field but the last, then "NONE".
std::string ItemTextFromRecord(const RecordLayout& layout, std::span<const uint8_t> record);

enum class ItemDecode { kOk, kTooFewLines, kNumberOutOfRange };

// Fills a record of layout.length bytes from item text lines (line i into
// field i, a number field read as a number line: number_line.h). Nothing
// is written to record unless the result is kOk: an item short of lines or
// holding a number that does not fit its field is refused whole.
ItemDecode RecordFromItemLines(const RecordLayout& layout,
                               std::span<const std::string_view> lines,
                               std::span<uint8_t> record);
ItemDecode RecordFromItemLines(const RecordLayout& layout,
                               const std::vector<std::string>& lines,
                               std::span<uint8_t> record);

// " 5", " 0", "-7".
std::string FormatInteger(int64_t value);
// " 1234 ": a whole number below 10^16 as its digits, otherwise the
// shortest decimal form that reads back to the same value; a blank (or "-")
// in front and a blank behind.
std::string FormatFloat(double value);

// Record count of a record file: length divided by the record length,
// rounded to the nearest whole number, halves to even.
uint64_t RoundedRecordCount(uint64_t fileLength, size_t recordLength);

}  // namespace gate

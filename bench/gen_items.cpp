/*
 * Makes door records from seeded text, turns them into item text, and wraps that text in the
 * encoded lines of a gateway message. GatewayBody runs the whole chain: ItemText makes the record
 * or letter, GatewayEncode encodes it, and the marks and tear line go on last. Each kind of item
 * draws from its own range of TextSource item numbers, so an item depends on its kind, seed and
 * number alone and can be made again in any order.
 */
#include "bench/gen_items.h"

#include <cstdio>
#include <cstring>

#include "common/door_records.h"
#include "bench/gen_text.h"
#include "common/le.h"

namespace gate::bench {

namespace {

// A multiple of 3, so a full line has 15 whole groups and no filler: its length character is 32 +
// 45 = 77, "M", followed by 60 characters.
constexpr size_t kLineBytes = 45;

// Distinct sources for the kinds of item, so profile 5 and ad 5 differ.
constexpr uint64_t kProfileStream = 1ULL << 40;
constexpr uint64_t kClassifiedStream = 2ULL << 40;
constexpr uint64_t kNetMessageStream = 3ULL << 40;

// Writes the full width of the field: longer text is cut, shorter text is padded with blanks, so
// nothing of an earlier value remains.
void PutText(std::vector<uint8_t>& record, const FieldSpec& f, std::string_view text) {
  for (size_t i = 0; i < f.width; ++i) record[f.offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

// Text fields hold names and phrases, number fields small values.
std::vector<uint8_t> FilledRecord(const RecordLayout& layout, TextSource& text) {
  std::vector<uint8_t> record(layout.length, ' ');
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const FieldSpec& f = layout.fields[i];
    switch (f.kind) {
      case FieldKind::kText:
        // Fields this narrow have no room for a phrase and get a single letter.
        if (f.width <= 3) {
          PutText(record, f, text.Below(2) ? "Y" : "N");
        } else if (i % 3 == 0) {
          PutText(record, f, std::string(text.FirstName()) + " " + std::string(text.LastName()));
        } else {
          // Asking for three quarters of the width leaves blanks at the end of the field: a width
          // of 20 gets at most 15 characters.
          PutText(record, f, text.Phrase(f.width * 3 / 4));
        }
        break;
      case FieldKind::kInt16: PutI16(&record[f.offset], static_cast<int16_t>(text.Below(100))); break;
      case FieldKind::kInt32: PutI32(&record[f.offset], static_cast<int32_t>(19940000 + text.Below(1231))); break;
      // Quarters are exact in binary, so the values from 0 to 24999.75 are stored without
      // rounding.
      case FieldKind::kFloat64: PutF64(&record[f.offset], static_cast<double>(text.Below(100000)) / 4); break;
    }
  }
  return record;
}

std::string Separated(const std::vector<std::string>& lines, std::string_view separator) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += separator;
  }
  return text;
}

// The mask lets callers pass a whole byte, of which the low six bits count. The result runs from
// blank (0) to "_" (63).
char SixBits(unsigned v) { return static_cast<char>(32 + (v & 63)); }

}  // namespace

std::vector<uint8_t> ProfileRecordFor(uint64_t seed, uint64_t item) {
  // The ranges of the three kinds stay apart as long as item is below 2^40.
  TextSource text(seed, kProfileStream + item);
  std::vector<uint8_t> record = FilledRecord(ProfileLayout(), text);
  // The member's own name first, numbered, so every profile is distinct.
  const FieldSpec& first = ProfileLayout().fields[0];
  // Replaces what FilledRecord put in this field. The number stands at the end, so a field too
  // narrow for name and number would lose digits.
  PutText(record, first, std::string(text.FirstName()) + " " + std::to_string(item));
  return record;
}

std::vector<uint8_t> ClassifiedRecordFor(uint64_t seed, uint64_t item) {
  TextSource text(seed, kClassifiedStream + item);
  return FilledRecord(ClassifiedLayout(), text);
}

std::vector<uint8_t> PostRecordFor(uint64_t member) {
  std::vector<uint8_t> record(kPostRecordLength, ' ');
  // One byte more than the field for the terminating zero; snprintf cuts a longer name to the
  // field's width.
  char first[kPostTextWidth + 1], last[kPostTextWidth + 1];
  std::snprintf(first, sizeof first, "MEMBER%llu", static_cast<unsigned long long>(member));
  std::snprintf(last, sizeof last, "NUMBER%llu", static_cast<unsigned long long>(member));
  // strlen leaves the terminating zero out, so the rest of the field keeps its blanks.
  std::memcpy(&record[kPostLine4Offset], last, std::strlen(last));
  std::memcpy(&record[kPostLine3Offset], first, std::strlen(first));
  return record;
}

std::string ItemText(ItemKind kind, uint64_t seed, uint64_t item) {
  switch (kind) {
    case ItemKind::kProfile: {
      auto record = ProfileRecordFor(seed, item);
      return ItemTextFromRecord(ProfileLayout(), record);
    }
    case ItemKind::kClassified: {
      auto record = ClassifiedRecordFor(seed, item);
      return ItemTextFromRecord(ClassifiedLayout(), record);
    }
    case ItemKind::kNetMessage: {
      // From, date, then the member it is for (line 3 the first name,
      // line 4 the last, as "post.dat" keeps them), then the letter.
      TextSource text(seed, kNetMessageStream + item);
      const uint64_t member = item % (2 * kPostMembers);
      std::string message = std::string(text.FirstName()) + " " + std::string(text.LastName()) + "\r\n";
      message += "03-14-94\r\n";
      message += "Member" + std::to_string(member) + "\r\n";
      message += "Number" + std::to_string(member) + "\r\n";
      message += text.Paragraphs(600, 70, "\r\n");
      return message;
    }
  }
  return {};
}

std::string ItemFileName(ItemKind kind, uint64_t item) {
  // hour, minute, second, month as the sender's clock names files
  char name[16];
  // Names repeat after 86400 items, one for each second of a day. Item 3661 is 01:01:01 and gives
  // "01010103" before the extension.
  const unsigned seconds = static_cast<unsigned>(item % 86400);
  std::snprintf(name, sizeof name, "%02u%02u%02u03", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return std::string(name) + (kind == ItemKind::kNetMessage ? ".3SG" : ".$$$");
}

std::vector<std::string> GatewayEncode(std::string_view fileName, std::string_view bytes) {
  std::vector<std::string> lines;
  lines.push_back("begin 644 " + std::string(fileName));
  // The second condition admits one more pass when the length is 0 or a multiple of 45. For 90
  // bytes that pass has count 0 and adds the lone blank; for 100 bytes the third line carries 10
  // and the break ends the loop.
  for (size_t at = 0; at < bytes.size() || (at == bytes.size() && at % kLineBytes == 0);) {
    const size_t count = std::min(kLineBytes, bytes.size() - at);
    const size_t groups = (count + 2) / 3;
    // The length counts filler too: 10 bytes make 4 groups, so the character is 32 + 12, not 32 +
    // 10.
    std::string line(1, static_cast<char>(32 + 3 * groups));
    for (size_t g = 0; g < groups; ++g) {
      uint8_t b[3] = {0, 0, 0};
      // Bytes past the end of the input stay 0 and are encoded as filler.
      for (size_t k = 0; k < 3 && 3 * g + k < count; ++k) b[k] = static_cast<uint8_t>(bytes[at + 3 * g + k]);
      line += SixBits(b[0] >> 2);
      line += SixBits(((b[0] & 3) << 4) | (b[1] >> 4));
      line += SixBits(((b[1] & 15) << 2) | (b[2] >> 6));
      line += SixBits(b[2]);
    }
    lines.push_back(line);
    at += count;
    if (count < kLineBytes) break;  // the short last line, or the lone blank
  }
  lines.push_back("`");
  lines.push_back("end");
  return lines;
}

std::vector<std::string> DataLines(const std::vector<std::string>& encoded) {
  std::vector<std::string> data;
  // Starts after the begin line and stops before the closing two. Adding to i, rather than
  // subtracting from size(), keeps a list of fewer than two lines from wrapping around.
  for (size_t i = 1; i + 2 < encoded.size(); ++i) {
    // A line that carries bytes has at least five characters, so a single blank can only be the
    // extra line.
    if (encoded[i] != " ") data.push_back(encoded[i]);
  }
  return data;
}

std::string GatewayBody(ItemKind kind, uint64_t seed, uint64_t item, std::string_view separator) {
  std::vector<std::string> lines = GatewayEncode(ItemFileName(kind, item), ItemText(kind, seed, item));
  // Done before the empty line and the tear line are added, since those two go without the mark.
  for (std::string& line : lines) line.insert(0, 1, kItemLineMark);
  lines.push_back("");
  lines.push_back(TearLine("Bench", "Sysop"));
  return Separated(lines, separator);
}

}  // namespace gate::bench

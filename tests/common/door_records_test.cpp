/*
 * Fixed-size binary records are turned into item text, one CR LF ended line per field, and back
 * again, with the bytes compared at both ends. ItemTextFromRecord and RecordFromItemLines work
 * from the same layout, so most tests send a record through one or both and look at single fields
 * by number. The number forms under them, FormatFloat and ReadLeadingNumber, and the rounding of a
 * file size to a record count are tested on their own.
 */
#include "common/door_records.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstring>
#include <vector>

#include "common/number_line.h"

namespace gate {
namespace {

// Each step moves start past the two bytes of the line end, so after the last one it equals the
// text's size; anything left over is a line without its end and fails the check.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "item text must end with CR LF";
  return lines;
}

// A profile record built by hand at the byte offsets of the door's layout.
std::vector<uint8_t> SampleProfile() {
  // Blanks suit the text fields but not the numbers: two of them read as a 16-bit value are
  // 0x2020, or 8224, so the number fields are set one by one below.
  std::vector<uint8_t> r(990, ' ');
  std::memcpy(r.data(), "Ann", 3);                 // field 1, text of 30
  const uint8_t minusOne[] = {0xFF, 0xFF};
  std::memcpy(r.data() + 134, minusOne, 2);        // field 6, 16-bit -1
  // Lowest byte first: 0x000186A0 is 100000.
  const uint8_t hundredThousand[] = {0xA0, 0x86, 0x01, 0x00};
  std::memcpy(r.data() + 130, hundredThousand, 4); // field 5, 32-bit 100000
  std::memset(r.data() + 159, 0, 2);               // field 10, 16-bit 0
  for (size_t at : {161, 204, 559, 591, 593, 618, 620, 622, 624, 649, 676}) std::memset(&r[at], 0, 2);
  for (size_t at : {163, 626, 630}) std::memset(&r[at], 0, 4);
  r[163] = 7;                                      // field 12, 32-bit 7
  r[60] = 0x00;                                    // a NUL inside text field 3
  r[61] = 0xE9;                                    // and a byte above 127
  std::memcpy(r.data() + 978, "LOCALSTUFF12", 12); // field 72, never exported
  return r;
}

TEST(ItemText, ProfileFieldsInDoorForm) {
  std::vector<uint8_t> record = SampleProfile();
  auto lines = Lines(ItemTextFromRecord(ProfileLayout(), record));
  ASSERT_EQ(lines.size(), 72u);
  // Text keeps its padding: 3 letters and 27 blanks fill the 30 bytes of the field.
  EXPECT_EQ(lines[0], "Ann" + std::string(27, ' '));
  EXPECT_EQ(lines[2].size(), 30u);
  EXPECT_EQ(lines[2][0], '\0');
  EXPECT_EQ(static_cast<uint8_t>(lines[2][1]), 0xE9);
  // A number that isn't negative has a blank where the minus would stand.
  EXPECT_EQ(lines[4], " 100000");
  EXPECT_EQ(lines[5], "-1");
  EXPECT_EQ(lines[9], " 0");
  EXPECT_EQ(lines[11], " 7");
  // The last field's stored text is replaced by NONE, so LOCALSTUFF12 doesn't leave with the item.
  EXPECT_EQ(lines[71], "NONE");
}

TEST(ItemText, ProfileRoundTripKeepsEveryFieldButTheLast) {
  std::vector<uint8_t> record = SampleProfile();
  auto lines = Lines(ItemTextFromRecord(ProfileLayout(), record));
  // Filled with 0xAA so that a byte the decoder left unwritten would show up in the comparison.
  std::vector<uint8_t> back(990, 0xAA);
  ASSERT_EQ(RecordFromItemLines(ProfileLayout(), lines, back), ItemDecode::kOk);
  EXPECT_TRUE(std::equal(record.begin(), record.begin() + 978, back.begin()));
  EXPECT_EQ(std::string(back.begin() + 978, back.end()), "NONE        ");
}

TEST(ItemText, FloatForms) {
  // A blank or a minus leads and a blank follows. 9999999999999998 still fits in 16 digits and is
  // written out, while 1e16 takes an exponent; each text must read back as the very same double.
  struct Case {
    double value;
    const char* text;
  } cases[] = {{1234, " 1234 "}, {0, " 0 "}, {-7, "-7 "}, {9999999999999998.0, " 9999999999999998 "},
               {0.1, " 0.1 "}, {-2.5, "-2.5 "}, {1e16, " 1e+16 "}, {1.0 / 3, " 0.3333333333333333 "}};
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat(c.value), c.text);
    EXPECT_EQ(ReadLeadingNumber(FormatFloat(c.value)), c.value) << c.text;
  }
}

TEST(ItemText, ClassifiedFloatTravelsExactly) {
  std::vector<uint8_t> record(480, ' ');
  double price = 1234.5678e-3;
  std::memcpy(record.data(), &price, 8);
  auto lines = Lines(ItemTextFromRecord(ClassifiedLayout(), record));
  ASSERT_EQ(lines.size(), 10u);
  std::vector<uint8_t> back(480);
  ASSERT_EQ(RecordFromItemLines(ClassifiedLayout(), lines, back), ItemDecode::kOk);
  EXPECT_EQ(std::memcmp(back.data(), record.data(), 468), 0);
}

TEST(ReadLeadingNumber, NumericReading) {
  struct Case {
    const char* line;
    // The longest number at the start counts and the rest is ignored: "1e" is 1 because no digit
    // follows the e, "2d2" is 200 because d marks an exponent too, and a line without a number is
    // 0.
    double value;
  } cases[] = {{" 42", 42},     {"-7", -7},      {"  3.5xyz", 3.5}, {"abc", 0},   {"", 0},
               {"+8", 8},       {"1E3", 1000},   {"2d2", 200},      {"1e", 1},    {".5", 0.5},
               {"-", 0},        {"12 34", 12},   {"12.", 12},       {"-0012x", -12}};
  for (const auto& c : cases) EXPECT_EQ(ReadLeadingNumber(c.line), c.value) << c.line;
  // Too large for a double gives no value at all, which a caller can tell from a 0.
  EXPECT_FALSE(ReadLeadingNumber("1e999").has_value());
  // Whole numbers short enough to be read without strtod, and the longer
  // ones it still reads, give the same doubles; a minus zero stays one.
  EXPECT_EQ(ReadLeadingNumber("999999999999999"), 999999999999999.0);
  EXPECT_EQ(ReadLeadingNumber("-12345678901234567890"), -12345678901234567890.0);
  // This is 2^53 + 1, halfway between two doubles, and it goes to the even one, 2^53.
  EXPECT_EQ(ReadLeadingNumber("9007199254740993"), 9007199254740992.0);
  // Minus zero compares equal to zero, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(*ReadLeadingNumber("-0")));
}

TEST(RecordFromItemLines, RefusesShortItemsAndNumbersThatDoNotFit) {
  std::vector<uint8_t> record(990, 0x55);
  std::vector<std::string> lines(72, " 1");
  lines.pop_back();
  EXPECT_EQ(RecordFromItemLines(ProfileLayout(), lines, record), ItemDecode::kTooFewLines);
  lines.assign(72, " 0");
  lines[5] = " 32768";  // field 6 is 16-bit
  EXPECT_EQ(RecordFromItemLines(ProfileLayout(), lines, record), ItemDecode::kNumberOutOfRange);
  // The lowest 16-bit value fits, so the next refusal comes from field 5 alone, one above the
  // 32-bit maximum of 2147483647.
  lines[5] = "-32768";
  lines[4] = " 2147483648";  // field 5 is 32-bit
  EXPECT_EQ(RecordFromItemLines(ProfileLayout(), lines, record), ItemDecode::kNumberOutOfRange);
  EXPECT_EQ(record, std::vector<uint8_t>(990, 0x55)) << "a refused item writes nothing";
  lines[4] = " 2.5";  // halves go to the even neighbour
  ASSERT_EQ(RecordFromItemLines(ProfileLayout(), lines, record), ItemDecode::kOk);
  // Byte 130 is the lowest byte of field 5.
  EXPECT_EQ(record[130], 2);
}

// 495 of 990 bytes is 0.5 and gives 0, 1485 is 1.5 and gives 2, 2475 is 2.5 and gives 2 again. The
// count can exceed the whole records present: 496 bytes already count as one.
TEST(RoundedRecordCount, HalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundedRecordCount(0, 990), 0u);
  EXPECT_EQ(RoundedRecordCount(400, 990), 0u);
  EXPECT_EQ(RoundedRecordCount(495, 990), 0u);
  EXPECT_EQ(RoundedRecordCount(496, 990), 1u);
  EXPECT_EQ(RoundedRecordCount(1485, 990), 2u);
  EXPECT_EQ(RoundedRecordCount(2475, 990), 2u);
  EXPECT_EQ(RoundedRecordCount(9900, 990), 10u);
}

}  // namespace
}  // namespace gate

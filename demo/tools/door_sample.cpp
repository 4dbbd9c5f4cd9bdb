// door_sample: makes a door's binary record file from a readable source,
// so the sample boards carry no opaque files.
//
//   door_sample profile|classified|post SOURCE OUTPUT
//
// SOURCE holds one record after the other. Each line "N: value" sets field
// N of the current record; a line "--" ends the record; lines starting with
// "#" and empty lines are ignored. Fields left out stay blank (text) or 0
// (numbers). A text longer than its field is refused, not cut.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/door_records.h"
#include "common/le.h"

namespace {

using gate::FieldKind;
using gate::FieldSpec;

// post.dat: field 1 is compared with line 4 of a net message, field 2 with
// line 3; field 3 is the door's own.
const FieldSpec kPostFields[] = {
    {gate::kPostLine4Offset, gate::kPostTextWidth, FieldKind::kText},
    {gate::kPostLine3Offset, gate::kPostTextWidth, FieldKind::kText},
    {60, 3, FieldKind::kText},
};
const gate::RecordLayout kPostLayout{gate::kPostRecordLength, kPostFields};

[[noreturn]] void Fail(const std::string& where, const std::string& why) {
  std::cerr << "door_sample: " << where << ": " << why << "\n";
  std::exit(1);
}

std::vector<uint8_t> BlankRecord(const gate::RecordLayout& layout) {
  std::vector<uint8_t> record(layout.length, 0);
  for (const FieldSpec& f : layout.fields) {
    if (f.kind == FieldKind::kText) std::memset(record.data() + f.offset, ' ', f.width);
  }
  return record;
}

void SetField(const FieldSpec& f, const std::string& value, uint8_t* at, const std::string& where) {
  char* end = nullptr;
  switch (f.kind) {
    case FieldKind::kText:
      if (value.size() > f.width) Fail(where, "longer than its " + std::to_string(f.width) + " characters");
      std::memcpy(at, value.data(), value.size());
      return;
    case FieldKind::kFloat64: {
      const double d = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end) Fail(where, "not a number");
      gate::PutF64(at, d);
      return;
    }
    case FieldKind::kInt16:
    case FieldKind::kInt32: {
      const long n = std::strtol(value.c_str(), &end, 10);
      const long limit = f.kind == FieldKind::kInt16 ? 32767 : 2147483647L;
      if (end == value.c_str() || *end || n > limit || n < -limit - 1) Fail(where, "not a whole number that fits");
      if (f.kind == FieldKind::kInt16) gate::PutI16(at, static_cast<int16_t>(n));
      else gate::PutI32(at, static_cast<int32_t>(n));
      return;
    }
  }
}

const gate::RecordLayout* LayoutOf(const std::string& kind) {
  if (kind == "profile") return &gate::ProfileLayout();
  if (kind == "classified") return &gate::ClassifiedLayout();
  if (kind == "post") return &kPostLayout;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: door_sample profile|classified|post SOURCE OUTPUT\n";
    return 1;
  }
  const gate::RecordLayout* found = LayoutOf(argv[1]);
  if (!found) Fail(argv[1], "unknown kind");
  const gate::RecordLayout& layout = *found;
  std::ifstream in(argv[2]);
  if (!in) Fail(argv[2], "cannot be read");

  std::string records;
  std::vector<uint8_t> record = BlankRecord(layout);
  bool open = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string where = std::string(argv[2]) + ":" + std::to_string(number);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line == "--") {
      records.append(record.begin(), record.end());
      record = BlankRecord(layout);
      open = false;
      continue;
    }
    const size_t colon = line.find(": ");
    const int field = colon == std::string::npos ? 0 : std::atoi(line.substr(0, colon).c_str());
    if (field < 1 || static_cast<size_t>(field) > layout.fields.size()) Fail(where, "no field number");
    SetField(layout.fields[field - 1], line.substr(colon + 2), record.data() + layout.fields[field - 1].offset, where);
    open = true;
  }
  if (open) Fail(argv[2], "the last record does not end with --");

  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(records.data(), static_cast<std::streamsize>(records.size()));
  out.close();
  if (!out) Fail(argv[3], "cannot be written");
  return 0;
}

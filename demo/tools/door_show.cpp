// door_show: the records of a door file, field by field, for reading what
// a gateway run appended.
//
//   door_show profile|classified FILE [FIRST]
//
// Shows the records from number FIRST (counted from 1, default 1) to the
// end, as "field: value" items packed into lines of the screen's width.
// Blank text fields and zero numbers are left out; bytes that are not
// printable ASCII are shown as \xHH.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "common/door_records.h"
#include "common/le.h"

namespace {

constexpr size_t kWidth = 78;

std::string Shown(const uint8_t* at, size_t width) {
  size_t used = width;
  while (used > 0 && at[used - 1] == ' ') --used;
  std::string text;
  for (size_t i = 0; i < used; ++i) {
    if (at[i] >= 0x20 && at[i] < 0x7F) {
      text += static_cast<char>(at[i]);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", at[i]);
      text += hex;
    }
  }
  return text;
}

std::string FieldValue(const gate::FieldSpec& f, const uint8_t* at) {
  switch (f.kind) {
    case gate::FieldKind::kText: return Shown(at, f.width);
    case gate::FieldKind::kInt16: return gate::GetI16(at) ? std::to_string(gate::GetI16(at)) : "";
    case gate::FieldKind::kInt32: return gate::GetI32(at) ? std::to_string(gate::GetI32(at)) : "";
    case gate::FieldKind::kFloat64: {
      char text[40];
      const auto result = std::to_chars(text, text + sizeof text, gate::GetF64(at));
      return std::string(text, result.ptr);
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc >= 3 ? argv[1] : "";
  if ((kind != "profile" && kind != "classified") || argc > 4) {
    std::cerr << "usage: door_show profile|classified FILE [FIRST]\n";
    return 1;
  }
  const gate::RecordLayout& layout =
      kind == "profile" ? gate::ProfileLayout() : gate::ClassifiedLayout();
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << "door_show: " << argv[2] << " cannot be read\n";
    return 1;
  }
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  const long first = argc == 4 ? std::atol(argv[3]) : 1;
  const size_t count = bytes.size() / layout.length;
  if (bytes.size() % layout.length != 0) {
    std::cout << argv[2] << ": " << bytes.size() % layout.length
              << " bytes after the last whole record\n";
  }
  for (size_t r = first > 0 ? static_cast<size_t>(first - 1) : 0; r < count; ++r) {
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data()) + r * layout.length;
    std::cout << argv[2] << ", record " << r + 1 << ":\n";
    size_t left = 0;
    std::string row;
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      const std::string value = FieldValue(layout.fields[i], record + layout.fields[i].offset);
      if (value.empty()) {
        ++left;
        continue;
      }
      const std::string item = std::to_string(i + 1) + ": " + value;
      if (!row.empty() && row.size() + 3 + item.size() > kWidth) {
        std::cout << row << "\n";
        row.clear();
      }
      row += (row.empty() ? "  " : "   ") + item;
    }
    if (!row.empty()) std::cout << row << "\n";
    if (left) std::cout << "  (" << left << " blank fields left out)\n";
  }
  return 0;
}

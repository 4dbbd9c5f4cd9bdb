// The little-endian fields of the files the tests build and read back by
// hand, with helpers of the tests' own: a test of a format never borrows
// the helpers of the code it checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gate::testing {

// The two bytes of a 16-bit field.
inline std::string Le16(unsigned value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

// The bytes of a 32-bit and of a 64-bit field.
inline std::string Le32(uint32_t value) { return Le16(value & 0xFFFF) + Le16(value >> 16); }
inline std::string Le64(uint64_t value) {
  return Le32(static_cast<uint32_t>(value)) + Le32(static_cast<uint32_t>(value >> 32));
}

// The byte and the 16-bit field at offset; a field past the end is a test
// error (std::out_of_range), never a read beyond the bytes.
inline unsigned U8(std::string_view bytes, size_t offset) { return static_cast<uint8_t>(bytes.at(offset)); }
inline unsigned U16(std::string_view bytes, size_t offset) { return U8(bytes, offset) | U8(bytes, offset + 1) << 8; }

}  // namespace gate::testing

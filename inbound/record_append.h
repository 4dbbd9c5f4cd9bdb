// Adding records to a door record file ("profile.dat", "match.ad").
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gate::rx {

// Writes records (whole records of recordLength bytes, one or more) right
// after the last whole record of the file (created when missing): at
// floor(length / record length) times the record length, so whole records
// are never overwritten and no gap opens. The number of the first record
// written, or 0 when they could not all be written; the file then holds
// what it held before (a file this call created is removed again).
uint64_t AppendRecord(const std::string& path, std::span<const uint8_t> records, size_t recordLength);

}  // namespace gate::rx

// Adding one record to a door record file ("profile.dat", "match.ad").
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "rx_run.h"

namespace gate::rx {

// Writes record right after the last whole record of the file (created
// when missing): at floor(length / record length) times the record length,
// so whole records are never overwritten and no gap opens. The number of
// the record written, or 0 when it could not be written; the file then
// holds what it held before (a file this call created is removed again).
uint64_t AppendRecord(const std::string& path, std::span<const uint8_t> record);

// AppendRecord into a door file of the run: the file then is one of the
// run's door files written, to be put on disk before any packet goes.
uint64_t AppendDoorRecord(RxRun& run, const std::string& path, std::span<const uint8_t> record);

}  // namespace gate::rx

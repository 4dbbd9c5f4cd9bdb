// Adding records to a door record file ("profile.dat", "match.ad").
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/disk_commit.h"
#include "common/status.h"

namespace gate::rx {

struct Appended {
  uint64_t first = 0;  // the number of the first record written; 0 when none was
  Status status = {};  // the step that stood in the way when none was
};

// Writes records (whole records of recordLength bytes, one or more) right
// after the last whole record of the file (created when missing): at
// floor(length / record length) times the record length, so whole records
// are never overwritten and no gap opens. When they could not all be
// written, first is 0 and the file holds what it held before (a file this
// call created is removed again). The file is opened without waiting on
// what stands at its name: a FIFO or a device there is refused, and so is
// a symbolic link but one to a file of its own owner (door_file.h). The
// writes go through disk.
Appended AppendRecord(DiskCommit& disk, const std::string& path, std::span<const uint8_t> records,
                      size_t recordLength);

}  // namespace gate::rx

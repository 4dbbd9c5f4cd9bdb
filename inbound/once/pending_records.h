// Records tossed into a door file wait here and go into it together, one
// write for many: a write of its own for every record made the file
// system's work on the door file most of a toss. They are written when
// enough have gathered and always before their packet is done with, so a
// packet is never set aside or removed while records of its items still
// wait.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "common/disk_commit.h"
#include "common/event_log.h"
#include "inbound/packets/packet_read.h"

namespace gate::rx {

class PendingRecords {
 public:
  // Records gather up to writeSize bytes before a write is worth it.
  explicit PendingRecords(size_t writeSize = 1024 * 1024) : writeSize_(writeSize) {}

  // Adds one record for the door file at path, of the message of identity
  // id whose sender wrote text; what the log calls it ("profile") goes into
  // the line written once it is stored.
  void Add(const std::string& path, std::span<const uint8_t> record, std::string_view what, uint64_t id,
           uint64_t text);
  // The value valueOf gives each waiting record, in the order they wait.
  std::vector<uint64_t> Values(const std::function<uint64_t(std::span<const uint8_t>)>& valueOf) const;
  // Enough has gathered to be worth a write.
  bool full() const { return bytes_ >= writeSize_; }
  // Writes every waiting record, each door file in one write, and puts
  // each door file written into written (they go on disk before any packet
  // is removed), each record written into stored and the identity of each
  // not written into notStored. The number of records that could not be
  // written (their door file then holds what it held before they were
  // tried).
  int Write(DiskCommit& disk, EventLog& log, std::set<std::string>& written, std::vector<TossedItem>& stored,
            std::vector<uint64_t>& notStored);

 private:
  struct DoorFile {
    std::string path;
    size_t recordLength;
    std::vector<uint8_t> records;
    std::vector<std::string> names;  // what each record is, for the log
    std::vector<uint64_t> ids;       // whose message each record is
    std::vector<uint64_t> texts;     // what its sender wrote
  };
  std::vector<DoorFile> files_;
  size_t writeSize_;
  size_t bytes_ = 0;
};

}  // namespace gate::rx

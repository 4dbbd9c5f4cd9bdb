/*
 * Gathers records in memory as one run of bytes for each door file, with lists beside it that hold
 * each record's name, identity and text value at the same index. Add fills them, Values reads them
 * unchanged, and Write appends each run and then forgets it. A door file that fails does not keep
 * the others from being written.
 */
#include "inbound/once/pending_records.h"

#include "inbound/items/record_append.h"

namespace gate::rx {

void PendingRecords::Add(const std::string& path, std::span<const uint8_t> record, std::string_view what,
                         uint64_t id, uint64_t text) {
  DoorFile* file = nullptr;
  for (DoorFile& f : files_) {
    if (f.path == path) file = &f;
  }
  if (file == nullptr) {
    // The first record sets the length for its door file: later ones must have the same, since the
    // run is cut up by it again.
    file = &files_.emplace_back(DoorFile{path, record.size(), {}, {}, {}, {}});
    file->records.reserve(writeSize_ + record.size());
  }
  file->records.insert(file->records.end(), record.begin(), record.end());
  file->names.emplace_back(what);
  file->ids.push_back(id);
  file->texts.push_back(text);
  bytes_ += record.size();
}

// Grouped by door file: records added for A, B and A come out as A, A, B.
std::vector<uint64_t> PendingRecords::Values(const std::function<uint64_t(std::span<const uint8_t>)>& valueOf) const {
  std::vector<uint64_t> values;
  for (const DoorFile& file : files_) {
    for (size_t at = 0; at + file.recordLength <= file.records.size(); at += file.recordLength) {
      values.push_back(valueOf(std::span(file.records).subspan(at, file.recordLength)));
    }
  }
  return values;
}

int PendingRecords::Write(DiskCommit& disk, EventLog& log, std::set<std::string>& written, std::vector<TossedItem>& stored,
                          std::vector<uint64_t>& notStored) {
  int notWritten = 0;
  for (DoorFile& file : files_) {
    const Appended appended = AppendRecord(disk, file.path, file.records, file.recordLength);
    const uint64_t first = appended.first;
    // 0 means that nothing was appended; otherwise it is the first record's number, so three
    // records from 12 are logged as 12, 13 and 14.
    if (first == 0) {
      const size_t count = file.names.size();
      notWritten += static_cast<int>(count);
      log.Warning(std::to_string(count) + (count == 1 ? " record" : " records") + " not tossed: " + file.path +
                  " could not be written (" + appended.status.Words() + ")");
      notStored.insert(notStored.end(), file.ids.begin(), file.ids.end());
      continue;
    }
    written.insert(file.path);
    for (size_t i = 0; i < file.names.size(); ++i) {
      log.Detail(file.names[i] + " " + std::to_string(first + i) + " tossed into " + file.path);
      stored.push_back({file.ids[i], file.path, file.texts[i]});
    }
  }
  // Records that failed are dropped too, not tried again: notStored and the count are all that
  // tells of them.
  files_.clear();
  bytes_ = 0;
  return notWritten;
}

}  // namespace gate::rx

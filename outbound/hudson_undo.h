// What a posting is about to change in the Hudson base, kept beside the
// base while it writes. A posting cut short where no code of it runs any
// more (the program killed, the machine stopped) is undone by the next
// posting, so the base never keeps half a message.
//
// MSGUNDO.$$$, little-endian:
//   8 bytes  "HUDUNDO1"
//   per base file, in the order of kBaseFiles:
//     u8   1 when the file existed before the posting
//     u64  its length before the posting
//     u64  where the posting's write to it ends
//     u64  offset of the bytes the write covers that the file held
//     u64  their number, then the bytes
//   4 bytes  "END."  (a record without it was cut short before any base
//                     file was written, and is only removed)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hudson_format.h"

namespace gate::hudson {

constexpr std::string_view kUndoFile = "MSGUNDO.$$$";

struct UndoEntry {
  bool existed = false;
  uint64_t oldLength = 0;
  uint64_t writeEnd = 0;
  uint64_t savedOffset = 0;
  std::vector<uint8_t> saved;
};

using UndoRecord = std::array<UndoEntry, kBaseFiles.size()>;

// Writes the record into dir before the first base file is written.
// Throws GateFailure; no record is left then.
void WriteUndoRecord(const std::string& dir, const UndoRecord& record);

// Removes the record once the posting is whole in the base (or wholly
// undone). Throws GateFailure: a record left behind would undo a posting
// that is done.
void RemoveUndoRecord(const std::string& dir);

enum class UndoOutcome {
  kNoRecord,   // no posting was cut short
  kUndone,     // the base is put back as it was before the cut posting
  kDiscarded,  // a record cut short itself, or one that no longer fits the base
};

// When dir holds the record of a posting that did not finish, puts every
// base file back as it was before that posting and removes the record. A
// record whose lengths do not fit the base as it is now (the base was
// replaced meanwhile) is removed without being applied. Throws
// GateFailure when the base cannot be put back.
UndoOutcome UndoUnfinishedPosting(const std::string& dir);

}  // namespace gate::hudson

// What a batch of postings is about to change in the Hudson base, kept
// beside the base while the batch writes. A batch cut short (the program
// killed, the machine stopped) is settled by the next run that takes the
// base: undone when the counters in MSGINFO.BBS were not yet rewritten,
// else completed (its lines for the door's journal appended, its record
// removed). So the base never counts half a message, and every message it
// counts has its item noted as posted.
//
// MSGUNDO.$$$, little-endian:
//   8 bytes  "HUDBATCH"
//   u64      the batch's token, which its lines in the journal carry
//   u8       the board it posts on
//   per base file, in the order of kBaseFiles:
//     u8   1 when the file existed before the batch
//     u64  its length before the batch
//     u64  where the batch's first write to it starts
//     u64  n, then n bytes: what the file held from there to its old length
//   u32 n, then n bytes: the path of the door's journal
//   4 bytes  "HEAD"  (synced before the base is touched; a record without
//                     it was cut short before that and is only removed)
//   per posting, appended once its message is written:
//     4 bytes "POST", u64 where its text blocks end, u32 n, n bytes: its
//     line for the journal
//
// A posting's header, to-index and index entries follow the ones before at
// one record position each, so the text end is the only end a posting
// entry needs; the record's lengths tell where the others start.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk_commit.h"
#include "common/hudson_format.h"
#include "common/status.h"

namespace gate::hudson {

// One base file as it was before the batch.
struct FileBefore {
  bool existed = false;
  uint64_t oldLength = 0;
  uint64_t firstWrite = 0;  // where the batch's writes to it start
  std::vector<uint8_t> saved;  // its bytes from firstWrite to oldLength
};

struct PostingEntry {
  uint64_t textEnd = 0;
  std::string journalLine;  // "P ..." with its line end
};

struct BatchRecord {
  uint64_t token = 0;
  int board = 0;
  std::array<FileBefore, kBaseFiles.size()> before;  // in the order of kBaseFiles
  std::string journalPath;                           // empty: no journal
  std::vector<PostingEntry> postings;

  // Where file i (an index into kBaseFiles) ends after the first `count`
  // postings; the first write offset when count is 0.
  uint64_t EndAfter(size_t file, size_t count) const;
};

// The index of a base file in kBaseFiles.
constexpr size_t FileIndex(std::string_view name) {
  for (size_t i = 0; i < kBaseFiles.size(); ++i) {
    if (kBaseFiles[i] == name) return i;
  }
  return kBaseFiles.size();
}

std::string UndoPath(const std::string& dir);

// The record's head: everything up to "HEAD". One entry: "POST" and on.
std::string EncodeHead(const BatchRecord& record);
std::string EncodePosting(const PostingEntry& entry);
// Nothing when the bytes do not hold a whole head; posting entries cut
// short at the end are left out.
std::optional<BatchRecord> ParseRecord(std::string_view bytes);

// Puts base file `path` back to what the batch held after the postings
// whose writes end at keepEnd (the first write offset: none of them):
// the file's old bytes from keepEnd on and its old length; a file the
// batch made is removed when none of its postings stay. The failed step
// ("open", "write", "truncate", "delete") with its errno, else ok.
Status PutBackFile(DiskCommit& disk, const std::string& path, const FileBefore& before, uint64_t keepEnd);

// The counters after `count` postings on board, from the counters before.
MsgInfo CountersAfter(const MsgInfo& before, int board, size_t count);

enum class Settled {
  kNoRecord,   // no batch was cut short
  kUndone,     // the base is as it was before the cut batch
  kCompleted,  // the batch had rewritten the counters: its postings stay
  kDiscarded,  // a record cut short before the base was touched, or one
               // that no longer fits the base (replaced meanwhile)
};

struct SettleOutcome {
  Settled how = Settled::kNoRecord;
  size_t postings = 0;  // the postings that stay, when completed
  // Messages another program wrote after the batch's, which stay; and whether
  // the counters were counted again from the headers, since another
  // program had moved them.
  size_t othersStaying = 0;
  bool recounted = false;
};

// Settles the batch the record in dir describes, if any, and removes the
// record. What another program wrote into the base since (the headers
// after the batch's, counters it moved) is never taken away: only the
// batch's own messages are undone or completed. The caller holds the base's lock. Throws GateFailure when the base
// or the journal cannot be put right; the record then stays for the next
// run.
SettleOutcome SettleCutBatch(DiskCommit& disk, const std::string& dir);

}  // namespace gate::hudson

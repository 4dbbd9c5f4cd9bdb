// Appending gateway messages to the Hudson message base, a batch at a time:
// every posting of a run appends its text blocks, index entries and header,
// and only once all of them are on disk are the counters in MSGINFO.BBS
// rewritten, once, and synced; then the item files are noted in the door's
// journal as posted. A power cut at any moment leaves the counters counting
// only messages that are whole on disk, and the batch's record
// (hudson_undo.h) lets the next run undo or complete a batch cut short.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outbound/door_journal.h"
#include "outbound/posting/hudson_undo.h"
#include "common/item_kind.h"
#include "outbound/posting/posting_base.h"
#include "outbound/tx_run.h"

namespace gate::tx {

// What an item file that no base can hold is renamed to, after its name:
// no search takes it.
constexpr std::string_view kRefusedSuffix = ".too-big";

// Why an item was not posted; nothing was written for it.
enum class Refusal {
  kNone,
  kTooBig,    // more lines than any Hudson base can number: it never fits
  kBaseFull,  // this base has no room (numbers, counts or text blocks) left
};

struct PostOutcome {
  Refusal refusal = Refusal::kNone;
  std::string why;  // for the screen and the log, when refused
};

class PostingBatch {
 public:
  // The base in MessagePath; the caller holds its lock and has settled a
  // batch cut short. The postings' lines go to journal (none: not noted).
  // Throws GateFailure when the base cannot be opened.
  PostingBatch(TxRun& run, DoorJournal* journal);
  // A batch neither committed nor put back is put back.
  ~PostingBatch();
  PostingBatch(const PostingBatch&) = delete;
  PostingBatch& operator=(const PostingBatch&) = delete;

  // Posts the item file itemName (current directory) as a message from and
  // to DUETLINK with the kind's subject on run.board. Throws GateFailure
  // when it cannot be read or written; the base then holds the batch's
  // earlier postings only, and Commit() may still keep them. When the
  // posting cannot be put back, the whole batch is put back, or else its
  // record stays for the next run (run.base.batchKept) and the batch ends.
  PostOutcome Post(std::string_view itemName, ItemKind kind);

  // Makes the batch's postings part of the base: the appends synced, the
  // counters rewritten and synced, the items noted in the journal, the
  // record removed; then each posting is logged.
  // Throws GateFailure; the base is then as before the batch (or, when only
  // the journal could not be written, the record stays for the next run to
  // finish; so it does when the base could not be put back).
  void Commit();

  size_t size() const { return posted_.size(); }
  // The five files of the base, by the names the batch opened them under.
  std::vector<std::string> BaseFilePaths() const;

 private:
  struct Posted {
    std::string item;
    uint64_t number;
  };
  void Begin();
  // Puts every file of the base back to what it held before the batch and
  // removes the record; what could not be put back (its paths, each after
  // a blank) keeps the record for the next run that takes the base, and
  // is said (SayRecordKept).
  std::string PutBackAll() noexcept;
  void SayRecordKept(const std::string& notPutBack) noexcept;

  TxRun& run_;
  DoorJournal* journal_;
  PostingBase base_;
  hudson::BatchRecord record_;
  hudson::MsgInfo counters_;  // after the postings so far
  UniqueFd recordFd_;
  std::string recordPath_;
  bool begun_ = false;
  bool settled_ = false;  // committed or put back
  std::vector<Posted> posted_;
};

// Settles a batch that a run cut short in the base of MessagePath (the
// caller holds its lock), saying in the log what became of it.
void SettleBase(TxRun& run);

}  // namespace gate::tx

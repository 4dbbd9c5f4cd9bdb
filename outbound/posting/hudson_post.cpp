#include "outbound/posting/hudson_post.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "outbound/posting/base_lock.h"
#include "common/door_records.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/gateway.h"
#include "common/hudson_format.h"
#include "outbound/items/item_lines.h"
#include "common/regular_file.h"

namespace gate::tx {
namespace {

using namespace gate::hudson;

// The tear-line block holds CR LF, the tear line and CR LF.
constexpr size_t kMaxTearLineLength = kBlockTextWidth - 4;
// The most item lines any base can hold: its 65535 text blocks, one of
// them the tear line's.
constexpr uint64_t kMostLines = kHighest16BitValue - 1;

void AppendBlock(std::vector<uint8_t>& blocks, std::string_view text) {
  blocks.resize(blocks.size() + kBlockLength);
  EncodeTextBlock(text, std::span<uint8_t, kBlockLength>(blocks.data() + blocks.size() - kBlockLength,
                                                         kBlockLength));
}

// The tear line, the sysop's name shortened from its end when the whole
// would not fit its block.
std::string FittingTearLine(std::string first, std::string last) {
  std::string line = TearLine(first, last);
  if (line.size() <= kMaxTearLineLength) return line;
  size_t excess = line.size() - kMaxTearLineLength;
  const size_t fromLast = std::min(excess, last.size());
  last.resize(last.size() - fromLast);
  excess -= fromLast;
  first.resize(first.size() - std::min(excess, first.size()));
  return TearLine(first, last);
}

std::string TwoDigits(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

// One block of a line and its CR LF (the line fits: ItemLines cut it).
void AppendLineBlock(std::vector<uint8_t>& blocks, std::string_view line) {
  const size_t at = blocks.size();
  blocks.resize(at + kBlockLength, ' ');
  uint8_t* block = blocks.data() + at;
  block[0] = static_cast<uint8_t>(line.size() + 2);
  std::memcpy(block + 1, line.data(), line.size());
  block[1 + line.size()] = '\r';
  block[2 + line.size()] = '\n';
}

// What the posting adds, worked out from the base as the batch has made it
// and from the item before anything is written. The numbers are wider than
// their fields, so that CheckLimits sees every one that would not fit.
struct Plan {
  int board = 0;
  uint64_t number = 0;      // the new message's: the highest after the posting
  uint64_t total = 0;       // messages in the base after the posting
  uint64_t boardCount = 0;  // messages on the board after it
  uint64_t position = 0;    // record position of the header and index entries, from 1
  uint64_t firstBlock = 0;
  uint64_t blockRoom = 0;   // item lines the text file has room for
  uint64_t lines = 0;       // the item's, counted no further than past what any base holds
  std::string itemPath;     // the item file as found in the current directory
  ItemIdentity identity;    // the item file as counted

  uint64_t BlockCount() const { return lines + 1; }  // and the tear line's block
  uint64_t TextOffset() const { return firstBlock * kBlockLength; }
  uint64_t TextEnd() const { return (firstBlock + BlockCount()) * kBlockLength; }
  // Where the posting's record lies in a file of records of this length.
  uint64_t RecordOffset(size_t recordLength) const { return (position - 1) * recordLength; }
};

// The posting's records as the base files will hold them, and the text of
// its last block.
struct Records {
  std::array<uint8_t, kHeaderLength> header;
  std::array<uint8_t, kToIndexLength> toIndex;
  std::array<uint8_t, kIndexLength> index;
  std::string tearLine;
};

void CheckBoard(const TxRun& run) {
  if (!IsBoard(run.board)) {
    throw GateFailure(kBadFileName,
                      "post on board " + std::to_string(run.board) + " (boards are 1 to " + std::to_string(kBoards) + ")",
                      run.settings.messagePath);
  }
}

void ShowPosting(TxRun& run, std::string_view itemName, ItemKind kind) {
  run.screen.SetColour(kLightCyan);
  run.screen.Clear();
  run.screen.WriteLine("Now posting " + std::string(itemName) +
                       (kind == ItemKind::kProfile ? " into board # " : " into board #") +
                       run.settings.boardNumber);
}

// The first pass over the item counts its lines, for the limits to be
// checked before anything is written; counting stops past what any base
// could hold.
Plan PlanPosting(const MsgInfo& counters, PostingBase& base, int board, std::string_view itemName) {
  Plan plan;
  plan.board = board;
  plan.firstBlock = RoundedRecordCount(base.text().length(), kBlockLength);
  plan.itemPath = ResolveName(".", itemName);
  plan.blockRoom = plan.firstBlock < kHighest16BitValue ? kHighest16BitValue - plan.firstBlock - 1 : 0;
  ItemLines lines(plan.itemPath);
  plan.identity = ItemIdentityOf(lines.file().Status(), std::string(itemName));
  plan.lines = lines.Count(std::max(plan.blockRoom, kMostLines));
  plan.number = uint64_t{counters.highest} + 1;
  plan.total = uint64_t{counters.total} + 1;
  plan.boardCount = uint64_t{counters.boardCounts[board - 1]} + 1;
  plan.position = RoundedRecordCount(base.header().length(), kHeaderLength) + 1;
  return plan;
}

PostOutcome BaseFull(const std::string& what) { return {Refusal::kBaseFull, "the message base is full, its " + what}; }

PostOutcome BaseFull(const std::string& what, uint64_t value) {
  return BaseFull(what + " would be " + std::to_string(value) + ", past " + std::to_string(kHighest16BitValue));
}

// Every number the posting stores must fit its 16 bits; an item of more
// lines than a base of no message can hold never fits.
PostOutcome CheckLimits(const Plan& plan) {
  if (plan.lines > kMostLines) {
    return {Refusal::kTooBig, "it has more than " + std::to_string(kMostLines) +
                                  " lines, more than a Hudson message base can hold in one message"};
  }
  if (plan.number > kHighestMessageNumber) {
    return BaseFull("message number would be " + std::to_string(plan.number) + ", past " +
                    std::to_string(kHighestMessageNumber));
  }
  if (plan.total > kHighest16BitValue) return BaseFull("message total", plan.total);
  if (plan.boardCount > kHighest16BitValue) return BaseFull("board message count", plan.boardCount);
  if (plan.lines > plan.blockRoom) {
    return BaseFull("text block count would pass " + std::to_string(kHighest16BitValue) + " (the item has more than " +
                    std::to_string(plan.blockRoom) + " lines)");
  }
  if (plan.position > kHighest16BitValue) return BaseFull("record position", plan.position);
  return {};
}

Records EncodeRecords(TxRun& run, const Plan& plan, ItemKind kind) {
  Records records;
  records.tearLine = "\r\n" + FittingTearLine(run.settings.sysopFirstName, run.settings.sysopLastName) + "\r\n";
  const LocalTime now = run.clock.Now();
  const std::string time = TwoDigits(now.hour) + ':' + TwoDigits(now.minute);
  const std::string date = TwoDigits(now.month) + '-' + TwoDigits(now.day) + '-' + TwoDigits(now.year);
  EncodeHeader({.number = static_cast<uint16_t>(plan.number),
                .firstBlock = static_cast<uint16_t>(plan.firstBlock),
                .blockCount = static_cast<uint16_t>(plan.BlockCount()),
                .attributes = kAttrLocalOutgoingEcho,
                .board = static_cast<uint8_t>(plan.board),
                .time = time,
                .date = date,
                .to = kGatewayName,
                .from = kGatewayName,
                .subject = RowOf(kind).subject},
               records.header);
  EncodeToIndexEntry(kGatewayName, records.toIndex);
  EncodeIndexEntry(static_cast<uint16_t>(plan.number), static_cast<uint8_t>(plan.board), records.index);
  return records;
}

// The second pass over the item: its lines as blocks from the first block
// on, a chunk at a time, then the tear-line block. An item file that
// changed since it was counted would not match the header's block count,
// and fails the posting.
void WriteBlocks(PostingBase& base, DiskCommit& disk, const Plan& plan, std::string_view tearLine) {
  constexpr size_t kChunkBlocks = 256;
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunkBlocks * kBlockLength);
  uint64_t written = 0;
  auto flush = [&] {
    base.text().WriteAt(disk, plan.TextOffset() + written * kBlockLength, chunk);
    written += chunk.size() / kBlockLength;
    chunk.clear();
  };
  uint64_t seen = 0;
  ItemLines lines(plan.itemPath);
  const bool same = ItemIdentityOf(lines.file().Status(), plan.identity.name) == plan.identity;
  const bool whole = same && lines.Each([&](std::string_view line) {
    if (++seen > plan.lines) return false;
    AppendLineBlock(chunk, line);
    if (chunk.size() == kChunkBlocks * kBlockLength) flush();
    return true;
  });
  if (!whole || seen != plan.lines) {
    throw GateFailure(kDeviceIoError, "read (the item file changed while posted)", plan.itemPath);
  }
  AppendBlock(chunk, tearLine);
  flush();
}

// The message: its text blocks and index entries, and its header last, so
// that a header in the base always has the rest of its message before it.
void WriteMessage(PostingBase& base, DiskCommit& disk, const Plan& plan, const Records& records) {
  WriteBlocks(base, disk, plan, records.tearLine);
  base.toIndex().WriteAt(disk, plan.RecordOffset(kToIndexLength), records.toIndex);
  base.index().WriteAt(disk, plan.RecordOffset(kIndexLength), records.index);
  base.header().WriteAt(disk, plan.RecordOffset(kHeaderLength), records.header);
}

uint64_t NewToken() {
  std::random_device random;
  return (uint64_t{random()} << 32) ^ random();
}

}  // namespace

PostingBatch::PostingBatch(TxRun& run, DoorJournal* journal)
    : run_(run), journal_(journal), base_(run.settings.messagePath), counters_(base_.counters()) {
  recordPath_ = UndoPath(run.settings.messagePath);
}

PostingBatch::~PostingBatch() {
  if (begun_ && !settled_) PutBackAll();
}

// Before the first write: the record of what the batch may change, on
// disk with its name, and every base file made, so that from here on a
// failure or a cut puts the base back exactly.
void PostingBatch::Begin() {
  record_.token = NewToken();
  record_.board = run_.board;
  const uint64_t position = RoundedRecordCount(base_.header().length(), kHeaderLength);
  const std::array<uint64_t, kBaseFiles.size()> firstWrites = {
      0, RoundedRecordCount(base_.text().length(), kBlockLength) * kBlockLength, position * kHeaderLength,
      position * kToIndexLength, position * kIndexLength};
  for (size_t i = 0; i < kBaseFiles.size(); ++i) {
    record_.before[i] = base_.files()[i].Before(firstWrites[i], i == FileIndex(kInfoFile) ? kInfoLength : UINT64_MAX);
  }
  if (journal_) record_.journalPath = journal_->path();

  ::unlink(recordPath_.c_str());  // a record settled already, or none
  OpenedFile opened = OpenRegularFile(recordPath_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (!opened.ok()) throw GateFailure::FromErrno(opened.err, "create", recordPath_);
  recordFd_ = std::move(opened.fd);
  begun_ = true;
  try {
    const std::string head = EncodeHead(record_);
    if (const Status failed = run_.disk.Write(recordFd_.get(), recordPath_, head.data(), head.size()); !failed.ok()) {
      throw failed.ToFailure();
    }
    for (BaseFile& file : base_.files()) file.Create();
    // A new base is locked as soon as it has its MSGINFO.BBS.
    if (!TakeInfoByte(run_)) {
      throw GateFailure(kPathFileAccessError, "lock byte 406 of", base_.info().path(), "another program holds it");
    }
    // The counters get their whole record now, so that rewriting them at
    // the end needs no room the disk may not have.
    if (base_.info().length() < kInfoLength) {
      std::array<uint8_t, kInfoLength> bytes;
      EncodeMsgInfo(base_.counters(), bytes);
      base_.info().WriteAt(run_.disk, 0, bytes);
    }
    // The record, its name and the names of the files made, in one sync
    // of the base's file system, before the first write to the base: a
    // cut after it leaves the record that puts the base back. (A cut
    // before leaves at most empty base files, or a MSGINFO.BBS of zeros,
    // which count nothing.)
    if (const Status failed = run_.disk.SyncFileSystem(base_.dir()); !failed.ok()) throw failed.ToFailure();
  } catch (const GateFailure&) {
    PutBackAll();
    settled_ = true;
    throw;
  }
}

std::string PostingBatch::PutBackAll() noexcept {
  std::string notPutBack;
  for (size_t i = kBaseFiles.size(); i-- > 0;) {
    const std::string& path = base_.files()[i].path();
    if (!PutBackFile(run_.disk, path, record_.before[i], record_.EndAfter(i, 0)).ok()) notPutBack += " " + path;
  }
  // What was put back on disk before the record goes, or a power cut
  // could keep the batch's bytes without the record that undoes them.
  if (notPutBack.empty() && !run_.disk.SyncFileSystem(base_.dir()).ok()) notPutBack = " " + base_.dir();
  recordFd_.reset();
  if (notPutBack.empty()) {
    (void)run_.disk.RemoveFile(recordPath_);
  } else {
    SayRecordKept(notPutBack);
  }
  return notPutBack;
}

void PostingBatch::SayRecordKept(const std::string& notPutBack) noexcept {
  run_.base.batchKept = true;
  try {
    const std::string line = "message base " + run_.settings.messagePath +
                             " holds a batch of postings that could not be put back (" + notPutBack.substr(1) +
                             "): its record " + recordPath_ +
                             " stays, nothing more is posted or removed, the next run puts it back";
    run_.log.Warning(line);
    run_.screen.SetColour(kLightRed);
    run_.screen.WriteLine(line);
  } catch (...) {
    // The record says it all to the next run; the exit status says it here.
  }
}

PostOutcome PostingBatch::Post(std::string_view itemName, ItemKind kind) {
  CheckBoard(run_);
  ShowPosting(run_, itemName, kind);
  if (settled_) throw GateFailure(kDeviceIoError, "post of " + std::string(itemName) + " (the batch is closed)", "");
  const Plan plan = PlanPosting(counters_, base_, run_.board, itemName);
  if (PostOutcome refused = CheckLimits(plan); refused.refusal != Refusal::kNone) return refused;
  const Records records = EncodeRecords(run_, plan, kind);
  if (!begun_) Begin();

  PostingEntry entry{.textEnd = plan.TextEnd(),
                     .journalLine = DoorJournal::PostedText(record_.token, plan.identity)};
  const std::string bytes = EncodePosting(entry);
  try {
    WriteMessage(base_, run_.disk, plan, records);
    if (const Status failed = run_.disk.Write(recordFd_.get(), recordPath_, bytes.data(), bytes.size()); !failed.ok()) {
      throw failed.ToFailure();
    }
  } catch (const GateFailure& failure) {
    // Back to the postings before this one; the record's entries are only
    // read up to the last whole one.
    std::string notPutBack;
    for (size_t i = 0; i < kBaseFiles.size(); ++i) {
      if (i == FileIndex(kInfoFile)) continue;
      const std::string& path = base_.files()[i].path();
      if (!PutBackFile(run_.disk, path, record_.before[i], record_.EndAfter(i, posted_.size())).ok()) {
        notPutBack += " " + path;
      }
    }
    const std::string post = "post of " + std::string(itemName);
    if (!notPutBack.empty()) {
      // The batch ends here: all of it is put back, or its record stays.
      notPutBack = PutBackAll();
      settled_ = true;
    }
    throw failure.Reworded(
        (notPutBack.empty() ? post + " undone" : post + " NOT undone (could not put back" + notPutBack + ")") +
        " after failed " + failure.operation());
  }
  record_.postings.push_back(std::move(entry));
  counters_ = CountersAfter(counters_, run_.board, 1);
  posted_.push_back({std::string(itemName), plan.number});
  run_.screen.SetColour(kLightCyan);
  run_.screen.WriteLine("Message posted to DUETLINK");
  return {};
}

void PostingBatch::Commit() {
  if (settled_) return;
  settled_ = true;
  if (!begun_) return;
  if (posted_.empty()) {
    PutBackAll();
    return;
  }
  // The appends of every posting, and the record's entries for them, on
  // disk before the counters count them: one sync of the base's file
  // system for the four files and the record. The counters are then
  // rewritten in place (their length stays), so their data alone is
  // synced.
  try {
    if (const Status failed = run_.disk.SyncFileSystem(base_.dir()); !failed.ok()) throw failed.ToFailure();
    std::array<uint8_t, kInfoLength> bytes;
    EncodeMsgInfo(counters_, bytes);
    base_.info().WriteAt(run_.disk, 0, bytes);
    base_.info().SyncData(run_.disk);
  } catch (const GateFailure& failure) {
    const std::string notPutBack = PutBackAll();
    throw failure.Reworded(std::to_string(posted_.size()) + (posted_.size() == 1 ? " posting" : " postings") +
                               (notPutBack.empty() ? " undone" : " NOT undone (could not put back" + notPutBack + ")") +
                               " after failed " + failure.operation(),
                           "the item files wait for the next run");
  }
  if (journal_) {
    std::string lines;
    for (const PostingEntry& entry : record_.postings) lines += entry.journalLine;
    try {
      journal_->NotePosted(lines);
    } catch (const GateFailure& failure) {
      // The base counts the messages; the record stays, and the next run
      // that takes the base notes them in the journal from it.
      throw failure.Reworded(failure.operation(), "the messages are in the base; the next run notes their items as posted");
    }
  }
  recordFd_.reset();
  if (const Status removed = run_.disk.RemoveFile(recordPath_); !removed.ok() && removed.err() != ENOENT) {
    run_.log.Detail("batch record " + recordPath_ + " not removed (" + removed.Words() +
                    "); the next run that takes the base removes it");
  }
  for (const Posted& posted : posted_) {
    run_.log.Event("posted " + posted.item + " on board " + std::to_string(run_.board) + " as message " +
                   std::to_string(posted.number));
  }
}

std::vector<std::string> PostingBatch::BaseFilePaths() const {
  std::vector<std::string> paths;
  for (const BaseFile& file : base_.files()) paths.push_back(file.path());
  return paths;
}

void SettleBase(TxRun& run) {
  const std::string& dir = run.settings.messagePath;
  const SettleOutcome outcome = SettleCutBatch(run.disk, dir);
  switch (outcome.how) {
    case Settled::kNoRecord: break;
    case Settled::kUndone: run.log.Event("postings cut short earlier were undone in " + dir); break;
    case Settled::kCompleted:
      run.log.Event(std::to_string(outcome.postings) +
                    (outcome.postings == 1 ? " posting cut short earlier was" : " postings cut short earlier were") +
                    " completed in " + dir);
      break;
    case Settled::kDiscarded:
      run.log.Detail("a batch record that no longer fits the base was removed from " + dir);
      break;
  }
  if (outcome.othersStaying > 0 || outcome.recounted) {
    std::string line = "another program wrote into the message base " + dir + " after a txgate run was cut short";
    if (outcome.othersStaying > 0) {
      line += ": its " + std::to_string(outcome.othersStaying) +
              (outcome.othersStaying == 1 ? " message stays" : " messages stay");
    }
    line += "; " + std::string(hudson::kInfoFile) + " counted again from the headers";
    run.log.Warning(line);
    run.screen.SetColour(kLightRed);
    run.screen.WriteLine(line);
  }
}

}  // namespace gate::tx

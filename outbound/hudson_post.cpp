#include "hudson_post.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "door_records.h"
#include "dos_names.h"
#include "failure.h"
#include "gateway.h"
#include "hudson_format.h"
#include "hudson_undo.h"
#include "item_lines.h"
#include "posting_base.h"

namespace gate::tx {
namespace {

using namespace gate::hudson;

// The tear-line block holds CR LF, the tear line and CR LF.
constexpr size_t kMaxTearLineLength = kBlockTextWidth - 4;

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

// A posting that a 16-bit field of the base cannot hold.
GateFailure BaseFull(std::string_view itemName, const std::string& what, const std::string& file) {
  return GateFailure(kDiskFull,
                     "post of " + std::string(itemName) + " refused: the message base is full, its " + what + ", in",
                     file);
}

GateFailure BaseFull(std::string_view itemName, const std::string& what, uint64_t value,
                     const std::string& file) {
  return BaseFull(itemName,
                  what + " would be " + std::to_string(value) + ", past " + std::to_string(kHighest16BitValue), file);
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

// What the posting adds, worked out from the base and the item before
// anything is written. The numbers are wider than their fields, so that
// CheckLimits sees every one that would not fit.
struct Plan {
  int board = 0;
  uint64_t number = 0;      // the new message's: the highest after the posting
  uint64_t total = 0;       // messages in the base after the posting
  uint64_t boardCount = 0;  // messages on the board after it
  uint64_t position = 0;    // record position of the header and index entries, from 1
  uint64_t firstBlock = 0;
  uint64_t blockRoom = 0;   // item lines the text file has room for
  uint64_t lines = 0;       // the item's, counted no further than past blockRoom
  std::string itemPath;     // the item file as found in the current directory

  uint64_t BlockCount() const { return lines + 1; }  // and the tear line's block
  uint64_t TextOffset() const { return firstBlock * kBlockLength; }
  // Where the posting's record lies in a file of records of this length.
  uint64_t RecordOffset(size_t recordLength) const { return (position - 1) * recordLength; }
};

// The posting's records as the base files will hold them, and the text of
// its last block.
struct Records {
  std::array<uint8_t, kInfoLength> info;
  std::array<uint8_t, kHeaderLength> header;
  std::array<uint8_t, kToIndexLength> toIndex;
  std::array<uint8_t, kIndexLength> index;
  std::string tearLine;
};

void CheckBoard(const TxRun& run) {
  if (run.board < 1 || run.board > kBoards) {
    throw GateFailure(kBadFileName, "post on board " + std::to_string(run.board) + " (boards are 1 to 200)",
                      run.settings.messagePath);
  }
}

// A posting that a kill cut short is taken back before this one reads the
// base.
void UndoCutPosting(TxRun& run) {
  const std::string& dir = run.settings.messagePath;
  switch (UndoUnfinishedPosting(dir)) {
    case UndoOutcome::kNoRecord: break;
    case UndoOutcome::kUndone: run.log.Event("a posting cut short earlier was undone in " + dir); break;
    case UndoOutcome::kDiscarded:
      run.log.Detail("an undo record that no longer fits the base was removed in " + dir);
      break;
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
// checked before anything is written; counting stops where the base could
// not hold more.
Plan PlanPosting(PostingBase& base, int board, std::string_view itemName) {
  const MsgInfo& counters = base.counters();
  Plan plan;
  plan.board = board;
  plan.firstBlock = RoundedRecordCount(base.text().length(), kBlockLength);
  plan.itemPath = ResolveName(".", itemName);
  plan.blockRoom = plan.firstBlock < kHighest16BitValue ? kHighest16BitValue - plan.firstBlock - 1 : 0;
  plan.lines = ItemLines(plan.itemPath).Count(plan.blockRoom);
  plan.number = uint64_t{counters.highest} + 1;
  plan.total = uint64_t{counters.total} + 1;
  plan.boardCount = uint64_t{counters.boardCounts[board - 1]} + 1;
  plan.position = RoundedRecordCount(base.header().length(), kHeaderLength) + 1;
  return plan;
}

// Every number the posting stores must fit its 16 bits.
void CheckLimits(PostingBase& base, const Plan& plan, std::string_view itemName) {
  const std::string& info = base.info().path();
  if (plan.number > kHighestMessageNumber) {
    throw BaseFull(itemName, "message number would be " + std::to_string(plan.number) + ", past " +
                                 std::to_string(kHighestMessageNumber), info);
  }
  if (plan.total > kHighest16BitValue) throw BaseFull(itemName, "message total", plan.total, info);
  if (plan.boardCount > kHighest16BitValue) throw BaseFull(itemName, "board message count", plan.boardCount, info);
  if (plan.lines > plan.blockRoom) {
    throw BaseFull(itemName, "text block count would pass " + std::to_string(kHighest16BitValue) +
                                 " (the item has more than " + std::to_string(plan.blockRoom) + " lines)",
                   base.text().path());
  }
  const uint64_t blockEnd = plan.firstBlock + plan.BlockCount();
  if (blockEnd > kHighest16BitValue) throw BaseFull(itemName, "text block count", blockEnd, base.text().path());
  if (plan.position > kHighest16BitValue) {
    throw BaseFull(itemName, "record position", plan.position, base.header().path());
  }
}

Records EncodeRecords(TxRun& run, const MsgInfo& before, const Plan& plan, ItemKind kind) {
  Records records;
  MsgInfo counters = before;
  counters.lowest = 1;
  counters.highest = static_cast<uint16_t>(plan.number);
  counters.total = static_cast<uint16_t>(plan.total);
  counters.boardCounts[plan.board - 1] = static_cast<uint16_t>(plan.boardCount);
  EncodeMsgInfo(counters, records.info);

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

// Before the first write: each file saves the old bytes its write will
// cover, and the undo record holds them too, so that a failure, or a kill,
// puts the base back as it was.
void RecordUndo(PostingBase& base, const Plan& plan) {
  base.text().SaveOldBytes(plan.TextOffset(), plan.BlockCount() * kBlockLength);
  base.header().SaveOldBytes(plan.RecordOffset(kHeaderLength), kHeaderLength);
  base.toIndex().SaveOldBytes(plan.RecordOffset(kToIndexLength), kToIndexLength);
  base.index().SaveOldBytes(plan.RecordOffset(kIndexLength), kIndexLength);
  base.info().SaveOldBytes(0, kInfoLength);
  WriteUndoRecord(base.dir(), base.Undo());
}

// The second pass over the item: its lines as blocks from the first block
// on, a chunk at a time, then the tear-line block. An item file that
// changed since it was counted would not match the header's block count,
// and fails the posting.
void WriteBlocks(PostingBase& base, const Plan& plan, std::string_view tearLine) {
  constexpr size_t kChunkBlocks = 256;
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunkBlocks * kBlockLength);
  uint64_t written = 0;
  auto flush = [&] {
    base.Write(base.text(), plan.TextOffset() + written * kBlockLength, chunk);
    written += chunk.size() / kBlockLength;
    chunk.clear();
  };
  uint64_t seen = 0;
  const bool whole = ItemLines(plan.itemPath).Each([&](std::string_view line) {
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

// The message: its text blocks, header, to-index and index entries. Until
// the counters are written, the base does not count it.
void WriteMessage(PostingBase& base, const Plan& plan, const Records& records) {
  WriteBlocks(base, plan, records.tearLine);
  base.Write(base.header(), plan.RecordOffset(kHeaderLength), records.header);
  base.Write(base.toIndex(), plan.RecordOffset(kToIndexLength), records.toIndex);
  base.Write(base.index(), plan.RecordOffset(kIndexLength), records.index);
}

// The counters, last: from here the base counts the message, and once the
// undo record is gone no later posting takes it back.
void CommitPosting(PostingBase& base, const Records& records) {
  base.Write(base.info(), 0, records.info);
  RemoveUndoRecord(base.dir());
}

// A write failed: every file goes back as it was, and the failure is
// reported again with what became of the base.
GateFailure UndoFailedPosting(PostingBase& base, std::string_view itemName, const GateFailure& failure) {
  const std::string notRestored = base.PutBack();
  if (notRestored.empty()) {
    // The base is as it was; a record left behind only repeats that.
    try {
      RemoveUndoRecord(base.dir());
    } catch (const GateFailure&) {
    }
  }
  const std::string post = "post of " + std::string(itemName);
  return GateFailure(failure.number(),
                     (notRestored.empty() ? post + " undone"
                                          : post + " NOT undone (could not put back" + notRestored + ")") +
                         " after failed " + failure.operation(),
                     failure.file());
}

// The run notes the base files the posting wrote (the hand-off syncs and
// removes them) and the item file now in the base.
void ReportPosted(TxRun& run, const PostingBase& base, std::string_view itemName, const Plan& plan) {
  for (const BaseFile& file : base.files()) run.NotePostedBaseFile(file.path());
  run.postedItems.emplace_back(itemName);
  run.log.Event("posted " + std::string(itemName) + " on board " + std::to_string(plan.board) + " as message " +
                std::to_string(plan.number));
  run.screen.SetColour(kLightCyan);
  run.screen.WriteLine("Message posted to DUETLINK");
}

}  // namespace

void PostItem(TxRun& run, std::string_view itemName, ItemKind kind) {
  CheckBoard(run);
  UndoCutPosting(run);
  PostingBase base(run.settings.messagePath);
  ShowPosting(run, itemName, kind);

  const Plan plan = PlanPosting(base, run.board, itemName);
  CheckLimits(base, plan, itemName);
  const Records records = EncodeRecords(run, base.counters(), plan, kind);
  RecordUndo(base, plan);
  try {
    WriteMessage(base, plan, records);
    CommitPosting(base, records);
  } catch (const GateFailure& failure) {
    throw UndoFailedPosting(base, itemName, failure);
  }
  ReportPosted(run, base, itemName, plan);
}

}  // namespace gate::tx

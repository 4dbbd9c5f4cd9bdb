#include "hudson_post.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base_file.h"
#include "door_records.h"
#include "dos_names.h"
#include "failure.h"
#include "gateway.h"
#include "hudson_format.h"
#include "hudson_undo.h"
#include "item_lines.h"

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

std::string_view SubjectOf(ItemKind kind) {
  switch (kind) {
    case ItemKind::kProfile: return kProfileSubject;
    case ItemKind::kClassified: return kClassifiedSubject;
    case ItemKind::kMessage: return kMessageSubject;
  }
  return {};
}

// A posting that a 16-bit field of the base cannot hold.
GateFailure BaseFull(std::string_view itemName, const std::string& what, const std::string& file) {
  return GateFailure(kDiskFull,
                     "post of " + std::string(itemName) + " refused: the message base is full, its " + what + ", in",
                     file);
}

GateFailure BaseFull(std::string_view itemName, const std::string& what, uint64_t value,
                     const std::string& file) {
  return BaseFull(itemName, what + " would be " + std::to_string(value) + ", past " + std::to_string(kHighest16BitValue),
                  file);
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

// Second pass: the item's lines as blocks from firstBlock on, a chunk at a
// time, then the tear-line block. An item file that changed since it was
// counted would not match the header's block count, and fails the posting.
void WriteBlocks(BaseFile& text, uint64_t firstBlock, uint64_t blockCount, const std::string& itemPath,
                 std::string_view tearLine) {
  constexpr size_t kChunkBlocks = 256;
  std::vector<uint8_t> chunk;
  chunk.reserve(kChunkBlocks * kBlockLength);
  uint64_t written = 0;
  auto flush = [&] {
    text.WriteAt((firstBlock + written) * kBlockLength, chunk);
    written += chunk.size() / kBlockLength;
    chunk.clear();
  };
  const uint64_t lines = blockCount - 1;
  uint64_t seen = 0;
  const bool whole = ItemLines(itemPath).Each([&](std::string_view line) {
    if (++seen > lines) return false;
    AppendLineBlock(chunk, line);
    if (chunk.size() == kChunkBlocks * kBlockLength) flush();
    return true;
  });
  if (!whole || seen != lines) throw GateFailure(kDeviceIoError, "read (the item file changed while posted)", itemPath);
  AppendBlock(chunk, tearLine);
  flush();
}

}  // namespace

void PostItem(TxRun& run, std::string_view itemName, ItemKind kind) {
  if (run.board < 1 || run.board > kBoards) {
    throw GateFailure(kBadFileName, "post on board " + std::to_string(run.board) + " (boards are 1 to 200)",
                      run.settings.messagePath);
  }
  const std::string& dir = run.settings.messagePath;
  switch (UndoUnfinishedPosting(dir)) {
    case UndoOutcome::kNoRecord: break;
    case UndoOutcome::kUndone: run.log.Event("a posting cut short earlier was undone in " + dir); break;
    case UndoOutcome::kDiscarded: run.log.Detail("an undo record that no longer fits the base was removed in " + dir); break;
  }
  BaseFile info, text, header, toIndex, index;
  info.Open(ResolveName(dir, kInfoFile));
  text.Open(ResolveName(dir, kTextFile));
  header.Open(ResolveName(dir, kHeaderFile));
  toIndex.Open(ResolveName(dir, kToIndexFile));
  index.Open(ResolveName(dir, kIndexFile));

  std::array<uint8_t, kInfoLength> infoBytes;
  info.ReadAt(0, infoBytes);
  MsgInfo counters = DecodeMsgInfo(infoBytes);

  run.screen.SetColour(kLightCyan);
  run.screen.Clear();
  run.screen.WriteLine("Now posting " + std::string(itemName) +
                       (kind == ItemKind::kProfile ? " into board # " : " into board #") +
                       run.settings.boardNumber);

  // First pass: the item's block count, for the 16-bit checks before
  // anything is written; counting stops where the base could not hold more.
  const uint64_t firstBlock = RoundedRecordCount(text.length(), kBlockLength);
  const std::string itemPath = ResolveName(".", itemName);
  const uint64_t blockRoom = firstBlock < kHighest16BitValue ? kHighest16BitValue - firstBlock - 1 : 0;
  const uint64_t lineCount = ItemLines(itemPath).Count(blockRoom);
  const bool itemFits = lineCount <= blockRoom;
  const uint64_t blockCount = lineCount + 1;  // and the tear line's block

  // Every number the posting stores must fit its 16 bits.
  uint16_t& boardCount = counters.boardCounts[run.board - 1];
  const uint64_t number = uint64_t{counters.highest} + 1;
  const uint64_t position = RoundedRecordCount(header.length(), kHeaderLength) + 1;
  if (number > kHighestMessageNumber) {
    throw BaseFull(itemName, "message number would be " + std::to_string(number) + ", past " +
                                 std::to_string(kHighestMessageNumber), info.path());
  }
  if (uint64_t{counters.total} + 1 > kHighest16BitValue) {
    throw BaseFull(itemName, "message total", uint64_t{counters.total} + 1, info.path());
  }
  if (uint64_t{boardCount} + 1 > kHighest16BitValue) {
    throw BaseFull(itemName, "board message count", uint64_t{boardCount} + 1, info.path());
  }
  if (!itemFits) {
    throw BaseFull(itemName, "text block count would pass " + std::to_string(kHighest16BitValue) +
                                 " (the item has more than " + std::to_string(blockRoom) + " lines)",
                   text.path());
  }
  if (firstBlock + blockCount > kHighest16BitValue) {
    throw BaseFull(itemName, "text block count", firstBlock + blockCount, text.path());
  }
  if (position > kHighest16BitValue) throw BaseFull(itemName, "record position", position, header.path());

  counters.lowest = 1;
  counters.highest = static_cast<uint16_t>(number);
  counters.total = static_cast<uint16_t>(counters.total + 1);
  boardCount = static_cast<uint16_t>(boardCount + 1);
  EncodeMsgInfo(counters, infoBytes);

  const std::string tearLine =
      "\r\n" + FittingTearLine(run.settings.sysopFirstName, run.settings.sysopLastName) + "\r\n";
  const LocalTime now = run.clock.Now();
  const std::string time = TwoDigits(now.hour) + ':' + TwoDigits(now.minute);
  const std::string date = TwoDigits(now.month) + '-' + TwoDigits(now.day) + '-' + TwoDigits(now.year);
  std::array<uint8_t, kHeaderLength> headerBytes;
  EncodeHeader({.number = static_cast<uint16_t>(number),
                .firstBlock = static_cast<uint16_t>(firstBlock),
                .blockCount = static_cast<uint16_t>(blockCount),
                .attributes = kAttrLocalOutgoingEcho,
                .board = static_cast<uint8_t>(run.board),
                .time = time,
                .date = date,
                .to = kGatewayName,
                .from = kGatewayName,
                .subject = SubjectOf(kind)},
               headerBytes);
  std::array<uint8_t, kToIndexLength> toIndexBytes;
  EncodeToIndexEntry(kGatewayName, toIndexBytes);
  std::array<uint8_t, kIndexLength> indexBytes;
  EncodeIndexEntry(static_cast<uint16_t>(number), static_cast<uint8_t>(run.board), indexBytes);

  // The counters go last: until they are written the base does not count
  // the message, and any failure puts every file back as it was. Until the
  // undo record is removed, the next posting would do the same.
  text.SaveOldBytes(firstBlock * kBlockLength, blockCount * kBlockLength);
  header.SaveOldBytes((position - 1) * kHeaderLength, kHeaderLength);
  toIndex.SaveOldBytes((position - 1) * kToIndexLength, kToIndexLength);
  index.SaveOldBytes((position - 1) * kIndexLength, kIndexLength);
  info.SaveOldBytes(0, kInfoLength);
  WriteUndoRecord(dir, {info.Undo(), text.Undo(), header.Undo(), toIndex.Undo(), index.Undo()});
  try {
    WriteBlocks(text, firstBlock, blockCount, itemPath, tearLine);
    header.WriteAt((position - 1) * kHeaderLength, headerBytes);
    toIndex.WriteAt((position - 1) * kToIndexLength, toIndexBytes);
    index.WriteAt((position - 1) * kIndexLength, indexBytes);
    info.WriteAt(0, infoBytes);
    RemoveUndoRecord(dir);
  } catch (const GateFailure& failure) {
    std::string notRestored;
    for (BaseFile* file : {&info, &index, &toIndex, &header, &text}) {
      if (!file->Restore()) notRestored += " " + file->path();
    }
    if (notRestored.empty()) {
      // The base is as it was; a record left behind only repeats that.
      try {
        RemoveUndoRecord(dir);
      } catch (const GateFailure&) {
      }
    }
    const std::string post = "post of " + std::string(itemName);
    throw GateFailure(failure.number(),
                      (notRestored.empty() ? post + " undone"
                                           : post + " NOT undone (could not put back" + notRestored + ")") +
                          " after failed " + failure.operation(),
                      failure.file());
  }

  for (BaseFile* file : {&info, &text, &header, &toIndex, &index}) run.NotePostedBaseFile(file->path());
  run.postedItems.emplace_back(itemName);
  run.log.Event("posted " + std::string(itemName) + " on board " + std::to_string(run.board) +
                " as message " + std::to_string(number));
  run.screen.SetColour(kLightCyan);
  run.screen.WriteLine("Message posted to DUETLINK");
}

}  // namespace gate::tx

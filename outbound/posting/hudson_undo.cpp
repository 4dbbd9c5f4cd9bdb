#include "outbound/posting/hudson_undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "outbound/door_journal.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/gateway.h"
#include "common/le.h"
#include "common/regular_file.h"
#include "common/status.h"
#include "outbound/items/tx_file.h"
#include "common/unique_fd.h"

namespace gate::hudson {
namespace {

constexpr std::string_view kMagic = "HUDBATCH";
constexpr std::string_view kHead = "HEAD";
constexpr std::string_view kPost = "POST";

// The length of one record of each base file, in the order of kBaseFiles;
// the text file's is its block.
constexpr std::array<size_t, kBaseFiles.size()> kRecordLengths = {kInfoLength, kBlockLength, kHeaderLength,
                                                                  kToIndexLength, kIndexLength};

void PutU64To(std::string& out, uint64_t value) {
  uint8_t bytes[8];
  PutU64(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

void PutU32To(std::string& out, uint32_t value) {
  uint8_t bytes[4];
  PutU32(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Takes fields off the front of a record's bytes, never past their end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : rest_(bytes) {}
  bool Take(std::string_view literal) {
    if (!rest_.starts_with(literal)) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }
  bool U8(uint8_t& value) {
    if (rest_.empty()) return false;
    value = static_cast<uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return true;
  }
  bool U32(uint32_t& value) {
    if (rest_.size() < 4) return false;
    value = GetU32(reinterpret_cast<const uint8_t*>(rest_.data()));
    rest_.remove_prefix(4);
    return true;
  }
  bool U64(uint64_t& value) {
    if (rest_.size() < 8) return false;
    value = GetU64(reinterpret_cast<const uint8_t*>(rest_.data()));
    rest_.remove_prefix(8);
    return true;
  }
  bool Bytes(uint64_t count, std::string_view& bytes) {
    if (rest_.size() < count) return false;
    bytes = rest_.substr(0, static_cast<size_t>(count));
    rest_.remove_prefix(static_cast<size_t>(count));
    return true;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// What the base's counters hold now, the bytes past a short file as zeros.
std::optional<std::array<uint8_t, kInfoLength>> ReadCounters(const std::string& path) {
  std::array<uint8_t, kInfoLength> bytes{};
  OpenedFile opened = OpenRegularFile(path, O_RDONLY);
  if (!opened.ok()) {
    if (opened.notRegular.empty() && opened.err == ENOENT) return bytes;
    return std::nullopt;
  }
  size_t got = 0;
  if (PreadFull(opened.fd.get(), 0, bytes.data(), bytes.size(), got) != 0) return std::nullopt;
  return bytes;
}

std::array<uint8_t, kInfoLength> Padded(const std::vector<uint8_t>& saved) {
  std::array<uint8_t, kInfoLength> bytes{};
  std::copy_n(saved.begin(), std::min(saved.size(), bytes.size()), bytes.begin());
  return bytes;
}

// Whether file i could be as the batch left it: a file the batch made was
// empty before it; the batch saved what its writes from the first write
// offset on would cover; it never shortened a file.
bool Fits(const BatchRecord& record, size_t i, const std::string& path) {
  const FileBefore& before = record.before[i];
  const uint64_t covered = i == FileIndex(kInfoFile) ? std::min<uint64_t>(before.oldLength, kInfoLength)
                           : before.firstWrite < before.oldLength ? before.oldLength - before.firstWrite
                                                                  : 0;
  if (before.saved.size() != covered || (i == FileIndex(kInfoFile) && before.firstWrite != 0) ||
      (!before.existed && (before.oldLength != 0 || before.firstWrite != 0))) {
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT && !before.existed;
  return S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= before.oldLength;
}

// Whether every file holds what the counted postings wrote.
bool HoldsPostings(const BatchRecord& record, size_t counted, const std::array<std::string, kBaseFiles.size()>& paths) {
  for (size_t i = 0; i < kBaseFiles.size(); ++i) {
    struct stat st {};
    const uint64_t length = ::lstat(paths[i].c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    if (record.EndAfter(i, counted) > std::max(length, record.before[i].oldLength)) return false;
  }
  return true;
}

// How many of the record's postings the counters now count: 0 while they
// are as before the batch (or are anything a whole rewrite cannot give).
size_t CountedPostings(const BatchRecord& record, const std::array<uint8_t, kInfoLength>& now) {
  const FileBefore& info = record.before[FileIndex(kInfoFile)];
  const MsgInfo before = DecodeMsgInfo(Padded(info.saved));
  const MsgInfo counters = DecodeMsgInfo(now);
  if (counters.highest <= before.highest) return 0;
  const size_t count = counters.highest - before.highest;
  if (count > record.postings.size()) return 0;
  std::array<uint8_t, kInfoLength> expected{};
  EncodeMsgInfo(CountersAfter(before, record.board, count), expected);
  return expected == now ? count : 0;
}

// A header of MSGHDR.BBS as the settling reads it.
struct HeaderSeen {
  uint16_t number = 0;
  uint16_t firstBlock = 0;
  uint16_t blockCount = 0;
  uint8_t attributes = 0;
  uint8_t board = 0;
  bool gateway = false;  // from and to DUETLINK, as txgate posts
};

HeaderSeen SeeHeader(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  auto name = [&](size_t at) { return bytes.substr(at + 1, std::min<size_t>(p[at], kNameWidth)); };
  return {.number = GetU16(p + kHdrNumber),
          .firstBlock = GetU16(p + kHdrFirstBlock),
          .blockCount = GetU16(p + kHdrBlockCount),
          .attributes = p[kHdrMsgAttr],
          .board = p[kHdrBoard],
          .gateway = name(kHdrTo) == kGatewayName && name(kHdrFrom) == kGatewayName};
}

// The whole headers of MSGHDR.BBS from record position `from` (0-based) on.
std::vector<HeaderSeen> HeadersFrom(const std::string& path, uint64_t from) {
  std::vector<HeaderSeen> headers;
  const std::optional<std::string> bytes = tx::ReadWholeFile(path);
  if (!bytes) return headers;
  for (uint64_t at = from * kHeaderLength; at + kHeaderLength <= bytes->size(); at += kHeaderLength) {
    headers.push_back(SeeHeader(std::string_view(*bytes).substr(static_cast<size_t>(at), kHeaderLength)));
  }
  return headers;
}

// What stands in the header file after the batch's first position: which
// of the headers there are the batch's own postings, and which another
// program wrote while no txgate ran (a BBS posting without a lock appends
// after whatever it finds, numbering from the counters it finds).
struct AfterBatch {
  size_t own = 0;                   // the leading headers that are the batch's, in a row
  std::vector<uint64_t> others;     // positions (0-based) of the other program's headers
  std::vector<HeaderSeen> othersSeen;
};

AfterBatch LookAfterBatch(const BatchRecord& record, const MsgInfo& before, const std::string& headerPath) {
  const uint64_t first = record.before[FileIndex(kHeaderFile)].firstWrite / kHeaderLength;
  const std::vector<HeaderSeen> headers = HeadersFrom(headerPath, first);
  const size_t k = record.postings.size();
  // Slot j is the batch's j-th posting when it is numbered, placed and
  // worded as that posting (and ends where the record says, for one the
  // record has); slot k is a posting cut short before its entry.
  auto own = [&](size_t j) {
    const HeaderSeen& h = headers[j];
    const uint64_t textStart = record.before[FileIndex(kTextFile)].firstWrite;
    if (!h.gateway || h.board != record.board || h.number != uint64_t{before.highest} + j + 1 ||
        uint64_t{h.firstBlock} * kBlockLength < textStart) {
      return false;
    }
    // Past the record's entries (a cut can keep a header whose entry it
    // lost) only the number and the place tell.
    if (j > k) return true;
    const uint64_t start = j == 0 ? textStart : record.postings[j - 1].textEnd;
    if (uint64_t{h.firstBlock} * kBlockLength != start) return false;
    return j == k || (uint64_t{h.firstBlock} + h.blockCount) * kBlockLength == record.postings[j].textEnd;
  };
  AfterBatch after;
  while (after.own < headers.size() && own(after.own)) ++after.own;
  for (size_t j = after.own; j < headers.size(); ++j) {
    // Zeros are a hole the batch's cut left, never a message.
    if (own(j) || headers[j].number == 0) continue;
    after.others.push_back(first + j);
    after.othersSeen.push_back(headers[j]);
  }
  return after;
}

// MSGINFO.BBS as the headers have it: every message not deleted counted,
// on its board; the highest number any header carries.
MsgInfo CountFromHeaders(const std::string& headerPath) {
  MsgInfo counters{};
  bool any = false;
  for (const HeaderSeen& h : HeadersFrom(headerPath, 0)) {
    counters.highest = std::max(counters.highest, h.number);
    if (h.attributes & kAttrDeleted) continue;
    counters.lowest = any ? std::min(counters.lowest, h.number) : h.number;
    any = true;
    ++counters.total;
    if (IsBoard(h.board)) ++counters.boardCounts[h.board - 1];
  }
  return counters;
}

// A base file opened for the settling's writes: what is not a regular
// file there is refused as EINVAL, without being waited on.
Status OpenForPutBack(const std::string& path, int flags, UniqueFd& fd) {
  OpenedFile opened = OpenRegularFile(path, flags, 0666);
  if (!opened.ok()) return Status::FromErrno(opened.notRegular.empty() ? opened.err : EINVAL, "open", path);
  fd = std::move(opened.fd);
  return {};
}

Status WriteCounters(DiskCommit& disk, const std::string& path, const MsgInfo& counters) {
  std::array<uint8_t, kInfoLength> bytes{};
  EncodeMsgInfo(counters, bytes);
  UniqueFd fd;
  if (Status opened = OpenForPutBack(path, O_WRONLY | O_CREAT | O_NOFOLLOW, fd); !opened.ok()) return opened;
  if (Status written = disk.WriteAt(fd.get(), path, 0, bytes.data(), bytes.size()); !written.ok()) return written;
  return disk.Truncate(fd.get(), path, kInfoLength);
}

// Takes the batch's records out of a file of records of this length while
// another program's records stand after them: each of those (at its
// header's position when the file reaches it, as the format places them,
// else among the last records of the file) moves down to where the
// batch's records started, and the file ends after them.
Status KeepOnlyTheOthers(DiskCommit& disk, const std::string& path, const FileBefore& before, size_t length,
                      const std::vector<uint64_t>& positions) {
  const std::optional<std::string> bytes = tx::ReadWholeFile(path);
  if (!bytes) return Status::FromErrno(ENOENT, "read", path);
  const uint64_t records = bytes->size() / length;
  const size_t keep = positions.size();
  std::string moved;
  for (size_t i = 0; i < keep; ++i) {
    const uint64_t at = positions[i] < records ? positions[i] : records + i >= keep ? records + i - keep : 0;
    moved += bytes->substr(static_cast<size_t>(at * length), length);
  }
  UniqueFd fd;
  if (Status opened = OpenForPutBack(path, O_WRONLY | O_NOFOLLOW, fd); !opened.ok()) return opened;
  const uint64_t to = before.firstWrite;
  if (Status written = disk.WriteAt(fd.get(), path, to, moved.data(), moved.size()); !written.ok()) return written;
  return disk.Truncate(fd.get(), path, to + moved.size());
}

}  // namespace

uint64_t BatchRecord::EndAfter(size_t file, size_t count) const {
  const FileBefore& f = before[file];
  if (file == FileIndex(kInfoFile)) return count == 0 ? f.firstWrite : kInfoLength;
  if (count == 0) return f.firstWrite;
  if (file == FileIndex(kTextFile)) return postings[count - 1].textEnd;
  return f.firstWrite + count * kRecordLengths[file];
}

std::string UndoPath(const std::string& dir) { return ResolveName(dir, kUndoFile); }

std::string EncodeHead(const BatchRecord& record) {
  std::string bytes(kMagic);
  PutU64To(bytes, record.token);
  bytes += static_cast<char>(record.board);
  for (const FileBefore& f : record.before) {
    bytes += static_cast<char>(f.existed ? 1 : 0);
    PutU64To(bytes, f.oldLength);
    PutU64To(bytes, f.firstWrite);
    PutU64To(bytes, f.saved.size());
    bytes.append(f.saved.begin(), f.saved.end());
  }
  PutU32To(bytes, static_cast<uint32_t>(record.journalPath.size()));
  bytes += record.journalPath;
  bytes += kHead;
  return bytes;
}

std::string EncodePosting(const PostingEntry& entry) {
  std::string bytes(kPost);
  PutU64To(bytes, entry.textEnd);
  PutU32To(bytes, static_cast<uint32_t>(entry.journalLine.size()));
  bytes += entry.journalLine;
  return bytes;
}

std::optional<BatchRecord> ParseRecord(std::string_view bytes) {
  Reader in(bytes);
  BatchRecord record;
  uint8_t board = 0;
  if (!in.Take(kMagic) || !in.U64(record.token) || !in.U8(board)) return std::nullopt;
  record.board = board;
  for (FileBefore& f : record.before) {
    uint8_t existed = 0;
    uint64_t savedLength = 0;
    std::string_view saved;
    if (!in.U8(existed) || !in.U64(f.oldLength) || !in.U64(f.firstWrite) || !in.U64(savedLength) ||
        !in.Bytes(savedLength, saved)) {
      return std::nullopt;
    }
    f.existed = existed == 1;
    f.saved.assign(saved.begin(), saved.end());
  }
  uint32_t pathLength = 0;
  std::string_view path;
  if (!in.U32(pathLength) || !in.Bytes(pathLength, path) || !in.Take(kHead)) return std::nullopt;
  record.journalPath = std::string(path);
  // The entries: one cut short at the end was being written when the
  // batch stopped, and its message is not counted.
  for (;;) {
    PostingEntry entry;
    uint32_t lineLength = 0;
    std::string_view line;
    if (!in.Take(kPost) || !in.U64(entry.textEnd) || !in.U32(lineLength) || !in.Bytes(lineLength, line)) break;
    entry.journalLine = std::string(line);
    record.postings.push_back(std::move(entry));
  }
  return record;
}

Status PutBackFile(DiskCommit& disk, const std::string& path, const FileBefore& before, uint64_t keepEnd) {
  if (!before.existed && keepEnd <= before.firstWrite) {
    const Status removed = disk.RemoveFile(path);
    return removed.err() == ENOENT ? Status() : removed;
  }
  UniqueFd file;
  if (Status opened = OpenForPutBack(path, O_WRONLY | O_NOFOLLOW, file); !opened.ok()) return opened;
  const int fd = file.get();
  const uint64_t from = std::max(keepEnd, before.firstWrite);
  if (from < before.oldLength) {
    const uint64_t skip = from - before.firstWrite;
    if (skip < before.saved.size()) {
      if (Status written = disk.WriteAt(fd, path, from, before.saved.data() + skip, before.saved.size() - skip);
          !written.ok()) {
        return written;
      }
    }
  }
  // With none of the batch's postings kept the file goes back to its old
  // length, also when the first would have started past it.
  const uint64_t length = keepEnd > before.firstWrite ? std::max(keepEnd, before.oldLength) : before.oldLength;
  return disk.Truncate(fd, path, length);
}

MsgInfo CountersAfter(const MsgInfo& before, int board, size_t count) {
  MsgInfo counters = before;
  if (count == 0) return counters;
  counters.lowest = 1;
  counters.highest = static_cast<uint16_t>(before.highest + count);
  counters.total = static_cast<uint16_t>(before.total + count);
  counters.boardCounts[board - 1] = static_cast<uint16_t>(before.boardCounts[board - 1] + count);
  return counters;
}

namespace {

using BasePaths = std::array<std::string, kBaseFiles.size()>;

// The counters moved by someone else since the cut: the batch counts
// when they had counted all its postings before the other program's first
// message (which it numbered after them).
size_t CountedAmongOthers(const BatchRecord& record, const MsgInfo& before, const MsgInfo& now,
                          const AfterBatch& after) {
  const size_t k = record.postings.size();
  const bool committed = k > 0 && after.own >= k && now.highest >= uint64_t{before.highest} + k &&
                         (after.others.empty() || after.othersSeen.front().number > uint64_t{before.highest} + k);
  return committed ? k : 0;
}

void SyncIfThere(DiskCommit& disk, const std::string& file) {
  if (::access(file.c_str(), F_OK) != 0) return;
  if (const Status failed = disk.SyncFile(file); !failed.ok()) throw failed.ToFailure();
}

// Nobody else wrote since the cut: the files cut back to what the
// counters count, the counters last when nothing stays; each synced, for
// all of it must be on disk before the record goes, or a power cut could
// leave what it undid without the record that says so.
void PutBackToCounted(DiskCommit& disk, const BatchRecord& record, const BasePaths& paths, size_t counted) {
  for (size_t i = kBaseFiles.size(); i-- > 0;) {
    if (counted > 0 && i == FileIndex(kInfoFile)) continue;
    if (Status put = PutBackFile(disk, paths[i], record.before[i], record.EndAfter(i, counted)); !put.ok()) {
      throw put.WithStep("undo").ToFailure();
    }
    SyncIfThere(disk, paths[i]);
  }
}

// Another program wrote since the cut: only the batch's own messages are
// undone. With another program's after them, their header and index
// records move down in place of the batch's; the text blocks stay where
// the headers point (the batch's own are left unused). Then the counters
// are counted again from the headers.
void UndoAmongOthers(DiskCommit& disk, const BatchRecord& record, const BasePaths& paths, size_t counted,
                     const AfterBatch& after) {
  if (counted == 0) {
    const size_t keep = after.others.size();
    for (size_t i : {FileIndex(kIndexFile), FileIndex(kToIndexFile), FileIndex(kHeaderFile)}) {
      const size_t length = kRecordLengths[i];
      const Status put = keep > 0 ? KeepOnlyTheOthers(disk, paths[i], record.before[i], length, after.others)
                                  : PutBackFile(disk, paths[i], record.before[i], record.before[i].firstWrite);
      if (!put.ok()) throw put.WithStep("undo").ToFailure();
      SyncIfThere(disk, paths[i]);
    }
    if (keep == 0) {
      const size_t text = FileIndex(kTextFile);
      if (Status put = PutBackFile(disk, paths[text], record.before[text], record.before[text].firstWrite);
          !put.ok()) {
        throw put.WithStep("undo").ToFailure();
      }
      SyncIfThere(disk, paths[text]);
    }
  }
  const std::string& info = paths[FileIndex(kInfoFile)];
  if (Status written = WriteCounters(disk, info, CountFromHeaders(paths[FileIndex(kHeaderFile)])); !written.ok()) {
    throw written.WithStep("write").ToFailure();
  }
  SyncIfThere(disk, info);
}

}  // namespace

SettleOutcome SettleCutBatch(DiskCommit& disk, const std::string& dir) {
  const std::string path = UndoPath(dir);
  const std::optional<std::string> bytes = tx::ReadWholeFile(path);
  if (!bytes) return {};
  auto removeRecord = [&] {
    if (const Status removed = disk.RemoveFile(path); !removed.ok() && removed.err() != ENOENT) {
      throw removed.ToFailure();
    }
  };
  const std::optional<BatchRecord> record = ParseRecord(*bytes);
  BasePaths paths;
  bool fits = record.has_value() && IsBoard(record->board);
  for (size_t i = 0; fits && i < kBaseFiles.size(); ++i) {
    paths[i] = ResolveName(dir, kBaseFiles[i]);
    fits = Fits(*record, i, paths[i]);
  }
  const auto counters = fits ? ReadCounters(paths[FileIndex(kInfoFile)]) : std::nullopt;
  if (!counters) {
    removeRecord();
    return {Settled::kDiscarded, 0};
  }

  // Another program may have written into the base since the cut (a BBS
  // posting without a lock): its messages stand after the batch's, and
  // they stay whatever becomes of the batch.
  const MsgInfo before = DecodeMsgInfo(Padded(record->before[FileIndex(kInfoFile)].saved));
  const AfterBatch after = LookAfterBatch(*record, before, paths[FileIndex(kHeaderFile)]);
  size_t counted = CountedPostings(*record, *counters);
  const bool exact = counted > 0 || *counters == Padded(record->before[FileIndex(kInfoFile)].saved);
  if (!exact || !after.others.empty()) counted = CountedAmongOthers(*record, before, DecodeMsgInfo(*counters), after);
  if (counted > 0 && !HoldsPostings(*record, counted, paths)) {
    removeRecord();
    return {Settled::kDiscarded, 0};
  }
  if (exact && after.others.empty()) {
    PutBackToCounted(disk, *record, paths, counted);
  } else {
    UndoAmongOthers(disk, *record, paths, counted, after);
  }
  if (const Status failed = disk.SyncDirectory(dir); !failed.ok()) {
    throw GateFailure::FromErrno(failed.err(), "sync", dir);
  }
  if (counted > 0 && !record->journalPath.empty()) {
    std::string lines;
    for (size_t i = 0; i < counted; ++i) lines += record->postings[i].journalLine;
    tx::CompleteJournal(disk, record->journalPath, record->token, lines);
  }
  removeRecord();
  SettleOutcome outcome{counted > 0 ? Settled::kCompleted : Settled::kUndone, counted};
  outcome.othersStaying = after.others.size();
  outcome.recounted = !exact || !after.others.empty();
  return outcome;
}

}  // namespace gate::hudson

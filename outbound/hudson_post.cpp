#include "hudson_post.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "door_records.h"
#include "dos_names.h"
#include "failure.h"
#include "fd_io.h"
#include "gateway.h"
#include "hudson_format.h"
#include "hudson_undo.h"
#include "tx_file.h"

namespace gate::tx {
namespace {

using namespace gate::hudson;

// A line and its CR LF must fit the 255 characters of one block.
constexpr size_t kMaxLineLength = kBlockTextWidth - 2;
// The tear-line block holds CR LF, the tear line and CR LF.
constexpr size_t kMaxTearLineLength = kBlockTextWidth - 4;

// One base file during a posting: what it was before, so that a failed
// posting can put it back. A posting writes each file once, at one offset;
// only the bytes that write covers are kept, so keeping and putting back
// cost the same however large the file is. What is kept also goes into the
// undo record, for a posting that is cut short.
class BaseFile {
 public:
  explicit BaseFile(std::string path) : path_(std::move(path)) {}
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;
  ~BaseFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  const std::string& path() const { return path_; }
  uint64_t length() const { return oldLength_; }

  // Opens the file when it exists and notes its length; a missing file
  // counts as empty and is created only when written.
  void Open() {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) {
      if (errno == ENOENT) return;
      throw GateFailure::FromErrno(errno, "open", path_);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw GateFailure::FromErrno(errno, "open", path_);
    if (!S_ISREG(st.st_mode)) throw GateFailure(kPathFileAccessError, "open", path_);
    oldLength_ = static_cast<uint64_t>(st.st_size);
  }

  // Fills bytes from offset; what lies past the file's end reads as zero.
  void ReadAt(uint64_t offset, std::span<uint8_t> bytes) const {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    if (fd_ < 0 || offset >= oldLength_) return;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), oldLength_ - offset));
    // A file shortened under us leaves the rest zero.
    size_t got = 0;
    if (int err = PreadFull(fd_, offset, bytes.data(), want, got)) {
      throw GateFailure::FromErrno(err, "read", path_);
    }
  }

  // Keeps the old bytes a write of length bytes at offset will cover.
  void Keep(uint64_t offset, size_t length) {
    writeEnd_ = offset + length;
    if (fd_ < 0 || offset >= oldLength_) return;
    saved_.resize(static_cast<size_t>(std::min<uint64_t>(length, oldLength_ - offset)));
    savedOffset_ = offset;
    ReadAt(offset, saved_);
  }

  hudson::UndoEntry Undo() const {
    return {.existed = fd_ >= 0, .oldLength = oldLength_, .writeEnd = writeEnd_,
            .savedOffset = savedOffset_, .saved = saved_};
  }

  // The write Keep() was told of. Throws GateFailure with errno's number;
  // Restore() then undoes what got written.
  void WriteAt(uint64_t offset, std::span<const uint8_t> bytes) {
    if (fd_ < 0) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0) throw GateFailure::FromErrno(errno, "create", path_);
      created_ = true;
    }
    touched_ = true;
    if (int err = PwriteAll(offset, bytes)) throw GateFailure::FromErrno(err, "write", path_);
  }

  // Puts the file back as Open() found it: removes it when this posting
  // created it, else writes back the kept bytes and cuts it to its old
  // length. False when that did not succeed.
  bool Restore() noexcept {
    if (!touched_) return true;
    if (created_) return ::unlink(path_.c_str()) == 0;
    return PwriteAll(savedOffset_, saved_) == 0 &&
           ::ftruncate(fd_, static_cast<off_t>(oldLength_)) == 0;
  }

 private:
  int PwriteAll(uint64_t offset, std::span<const uint8_t> bytes) noexcept {
    return gate::PwriteAll(fd_, offset, bytes.data(), bytes.size());
  }

  std::string path_;
  int fd_ = -1;
  uint64_t oldLength_ = 0;
  bool created_ = false;
  bool touched_ = false;
  uint64_t writeEnd_ = 0;
  uint64_t savedOffset_ = 0;
  std::vector<uint8_t> saved_;
};

void AppendBlock(std::vector<uint8_t>& blocks, std::string_view text) {
  blocks.resize(blocks.size() + kBlockLength);
  EncodeTextBlock(text, std::span<uint8_t, kBlockLength>(blocks.data() + blocks.size() - kBlockLength,
                                                         kBlockLength));
}

// The item file's lines as their blocks will hold them, read in chunks so
// that memory is bounded by a line's block, not by the file. A line ends
// with LF (a CR before it is dropped; LF alone and a last line without one
// are taken too); its leading spaces are removed and it is cut to what a
// block holds beside its CR LF.
class ItemLines {
 public:
  explicit ItemLines(const std::string& path) : file_(File::OpenForReading(path)) {}

  // The number of lines, counting stops past limit.
  uint64_t Count(uint64_t limit) {
    uint64_t lines = 0;
    bool partial = false;  // bytes after the last LF
    while (const size_t got = file_.Read(chunk_.data(), chunk_.size())) {
      lines += static_cast<uint64_t>(std::count(chunk_.data(), chunk_.data() + got, '\n'));
      partial = chunk_[got - 1] != '\n';
      if (lines > limit) break;
    }
    return lines + (partial ? 1 : 0);
  }

  // Calls onLine(text) for every line until it returns false or the file
  // ends; false when onLine stopped it.
  template <typename OnLine>
  bool Each(OnLine onLine) {
    std::string text;
    size_t length = 0;  // the line's length after its leading spaces
    bool any = false;   // any byte of the line seen
    // Keeps one byte past a block's width, so a CR that ends a line that
    // just fits can still be told from text.
    auto take = [&](const char* from, const char* to) {
      if (from == to) return;
      any = true;
      if (length == 0) {
        while (from != to && *from == ' ') ++from;
      }
      const size_t size = static_cast<size_t>(to - from);
      const size_t room = kMaxLineLength + 1 - std::min(text.size(), kMaxLineLength + 1);
      text.append(from, std::min(size, room));
      length += size;
    };
    auto finish = [&] {
      if (length == text.size() && !text.empty() && text.back() == '\r') text.pop_back();
      if (text.size() > kMaxLineLength) text.resize(kMaxLineLength);
      const bool more = onLine(std::string_view(text));
      text.clear();
      length = 0;
      any = false;
      return more;
    };
    while (const size_t got = file_.Read(chunk_.data(), chunk_.size())) {
      const char* at = chunk_.data();
      const char* const end = at + got;
      while (at != end) {
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        take(at, lf == nullptr ? end : lf);
        if (lf == nullptr) break;
        if (!finish()) return false;
        at = lf + 1;
      }
    }
    return !any || finish();
  }

 private:
  File file_;
  std::array<char, 64 * 1024> chunk_;
};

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
  return BaseFull(itemName, what + " would be " + std::to_string(value) + ", past 65535", file);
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
  BaseFile info(ResolveName(dir, kInfoFile));
  BaseFile text(ResolveName(dir, kTextFile));
  BaseFile header(ResolveName(dir, kHeaderFile));
  BaseFile toIndex(ResolveName(dir, kToIndexFile));
  BaseFile index(ResolveName(dir, kIndexFile));
  for (BaseFile* file : {&info, &text, &header, &toIndex, &index}) file->Open();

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
  const uint64_t blockRoom = firstBlock < kHighestNumber ? kHighestNumber - firstBlock - 1 : 0;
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
  if (uint64_t{counters.total} + 1 > kHighestNumber) {
    throw BaseFull(itemName, "message total", uint64_t{counters.total} + 1, info.path());
  }
  if (uint64_t{boardCount} + 1 > kHighestNumber) {
    throw BaseFull(itemName, "board message count", uint64_t{boardCount} + 1, info.path());
  }
  if (!itemFits) {
    throw BaseFull(itemName, "text block count would pass 65535 (the item has more than " +
                                 std::to_string(blockRoom) + " lines)", text.path());
  }
  if (firstBlock + blockCount > kHighestNumber) {
    throw BaseFull(itemName, "text block count", firstBlock + blockCount, text.path());
  }
  if (position > kHighestNumber) throw BaseFull(itemName, "record position", position, header.path());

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
                .subject = RowOf(kind).subject},
               headerBytes);
  std::array<uint8_t, kToIndexLength> toIndexBytes;
  EncodeToIndexEntry(kGatewayName, toIndexBytes);
  std::array<uint8_t, kIndexLength> indexBytes;
  EncodeIndexEntry(static_cast<uint16_t>(number), static_cast<uint8_t>(run.board), indexBytes);

  // The counters go last: until they are written the base does not count
  // the message, and any failure puts every file back as it was. Until the
  // undo record is removed, the next posting would do the same.
  text.Keep(firstBlock * kBlockLength, blockCount * kBlockLength);
  header.Keep((position - 1) * kHeaderLength, kHeaderLength);
  toIndex.Keep((position - 1) * kToIndexLength, kToIndexLength);
  index.Keep((position - 1) * kIndexLength, kIndexLength);
  info.Keep(0, kInfoLength);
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

/*
 * Keeps txgate's record of handled units and posted items as a text file in the run's folder, one
 * U or P line for each fact. Load() brings the lines into units_ and posted_, from which the
 * queries answer, so it has to run before them. Note() and NotePosted() write to the file first
 * and to memory after it, so a failed write leaves memory unchanged. Compact() replaces the file
 * by one without the lines whose files are gone. CompleteJournal() needs no DoorJournal and leaves
 * a journal that already holds its token as it is.
 */
#include "outbound/door_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "common/door_file.h"
#include "common/dos_names.h"
#include "common/failure.h"
#include "common/fd_io.h"
#include "common/folder_of.h"
#include "common/regular_file.h"

namespace gate::tx {
namespace {

constexpr size_t kCompactAtLeast = 16;  // lines gone before the journal is written anew
// The first line of a journal: the version this txgate writes, after the
// word every version's line starts with.
constexpr std::string_view kVersionLine = "txgate-journal 1\n";
constexpr std::string_view kVersionWord = "txgate-journal ";

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

// Reads the next field (up to a blank) as a number in base; false when it
// is not one.
bool TakeNumber(std::string_view& rest, uint64_t& value, int base = 10) {
  const size_t blank = rest.find(' ');
  const std::string_view field = rest.substr(0, blank);
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value, base);
  // The whole field has to be a number: "12x" is refused, as is one too large for 64 bits.
  if (ec != std::errc() || end != field.data() + field.size() || field.empty()) return false;
  rest.remove_prefix(blank == std::string_view::npos ? rest.size() : blank + 1);
  return true;
}

bool TakeWord(std::string_view& rest, std::string& word) {
  const size_t blank = rest.find(' ');
  if (blank == std::string_view::npos || blank == 0) return false;
  word = std::string(rest.substr(0, blank));
  rest.remove_prefix(blank + 1);
  return true;
}

// The order is device, inode, birth, unit, hashed length, hash in hex, state, then for state C
// alone the item's length and hash, then item and source. UnitText() writes the same order, so a
// change to one needs the other.
std::optional<UnitLine> ParseUnit(std::string_view rest) {
  UnitLine u;
  std::string state;
  if (!TakeNumber(rest, u.file.dev) || !TakeNumber(rest, u.file.ino) || !TakeNumber(rest, u.file.birth) ||
      !TakeNumber(rest, u.unit) || !TakeNumber(rest, u.hashedLength) || !TakeNumber(rest, u.hash, 16) ||
      !TakeWord(rest, state) || (state != "B" && state != "C" && state != "M")) {
    return std::nullopt;
  }
  u.itemKnown = state == "C";
  if (u.itemKnown && (!TakeNumber(rest, u.itemLength) || !TakeNumber(rest, u.itemHash, 16))) return std::nullopt;
  if (!TakeWord(rest, u.item) || rest.empty()) return std::nullopt;
  u.made = state == "M";
  u.source = std::string(rest);
  return u;
}

std::optional<PostedLine> ParsePosted(std::string_view rest) {
  PostedLine p;
  if (!TakeNumber(rest, p.token, 16) || !TakeNumber(rest, p.item.dev) || !TakeNumber(rest, p.item.ino) ||
      !TakeNumber(rest, p.item.size) || !TakeNumber(rest, p.item.mtime) || rest.empty()) {
    return std::nullopt;
  }
  p.item.name = std::string(rest);
  return p;
}

// made goes before itemKnown: a unit with both is written as M, and its item length and hash do
// not come back from Load().
std::string UnitText(const UnitLine& u) {
  return "U " + std::to_string(u.file.dev) + " " + std::to_string(u.file.ino) + " " + std::to_string(u.file.birth) +
         " " + std::to_string(u.unit) + " " + std::to_string(u.hashedLength) + " " + Hex(u.hash) +
         (u.made        ? " M "
          : u.itemKnown ? " C " + std::to_string(u.itemLength) + " " + Hex(u.itemHash) + " "
                        : " B ") +
         u.item + " " + u.source + "\n";
}

// Each whole line of the journal's bytes, without its line end.
template <typename OnLine>
void ForEachLine(std::string_view bytes, OnLine onLine) {
  // Bytes behind the last line end are passed over: "a\nb" gives "a" alone, which keeps a cut last
  // line out.
  for (size_t end; (end = bytes.find('\n')) != std::string_view::npos; bytes.remove_prefix(end + 1)) {
    onLine(bytes.substr(0, end));
  }
}

// The fact lines of a journal's bytes: those after its version line, or
// all of them in a journal written before there was one. Throws
// GateFailure for a version this txgate does not know.
std::string_view FactsOf(std::string_view bytes, const std::string& path) {
  const size_t end = bytes.find('\n');
  if (!bytes.starts_with(kVersionWord) || end == std::string_view::npos) return bytes;
  if (bytes.substr(0, end + 1) != kVersionLine) {
    const std::string_view version = bytes.substr(kVersionWord.size(), end - kVersionWord.size());
    uint64_t number = 0;
    const auto [at, ec] = std::from_chars(version.data(), version.data() + version.size(), number);
    const bool readable = ec == std::errc() && at == version.data() + version.size() && !version.empty();
    throw GateFailure(kPathFileAccessError, "read", path,
                      (readable ? "it is a journal of version " + std::string(version) +
                                      ", which this txgate does not know (a later txgate wrote it)"
                                : std::string("its version line does not read")) +
                          "; it is left as it is");
  }
  return bytes.substr(end + 1);
}

// What an append to a journal that holds these bytes starts with: the
// version line when it is empty, a line end when its last line was cut
// short (a power cut took the rest of an unsynced line), so that the new
// lines never join the cut one and go unread with it.
std::string_view AppendPrefix(std::string_view bytes) {
  if (bytes.empty()) return kVersionLine;
  return bytes.back() == '\n' ? std::string_view() : std::string_view("\n");
}

// The last byte of the journal open at fd (read and write), or nothing
// when it is empty; throws GateFailure when it cannot be read.
std::string LastByte(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw GateFailure::FromErrno(errno, "read", path);
  if (st.st_size == 0) return "";
  char last = 0;
  size_t got = 0;
  if (int err = PreadFull(fd, static_cast<uint64_t>(st.st_size) - 1, &last, 1, got)) {
    throw GateFailure::FromErrno(err, "read", path);
  }
  return std::string(got, last);
}

// Nothing means there is no journal; any other failure to open throws, so that a journal that
// cannot be read is not taken for a missing one.
std::optional<std::string> ReadJournal(const std::string& path) {
  OpenedFile opened = OpenDoorFile(path, O_RDONLY, 0, LinkRule::kNever);
  if (!opened.linkRefusal.empty()) throw LinkRefused(path, opened.linkRefusal);
  if (!opened.ok()) {
    if (opened.notRegular.empty() && opened.err == ENOENT) return std::nullopt;
    if (!opened.notRegular.empty()) {
      throw GateFailure(kPathFileAccessError, "open", path, opened.Why() + ", not txgate's journal: remove it");
    }
    throw GateFailure::FromErrno(opened.err, "open", path);
  }
  std::string bytes;
  char buffer[16384];
  size_t got = 0;
  do {
    if (int err = ReadFull(opened.fd.get(), buffer, sizeof buffer, got)) throw GateFailure::FromErrno(err, "read", path);
    bytes.append(buffer, got);
  } while (got == sizeof buffer);
  return bytes;
}

bool SameFileThere(const std::string& name, const FileIdentity& file) {
  // Opened first and then identified, so the answer is about one file even if the name changes
  // hands; a symbolic link at the end of the path does not count.
  OpenedFile opened = OpenRegularFile(name, O_RDONLY | O_NOFOLLOW);
  return opened.ok() && IdentityOf(opened.fd.get()) == file;
}

}  // namespace

// When statx() fails the identity keeps its initial values, and birth does so where the file
// system reports no birth time. Device 8:1 becomes 8 * 2^32 + 1 = 34359738369, and 2 s and 5 ns
// become 2000000005.
FileIdentity IdentityOf(int fd) {
  FileIdentity id;
  struct statx stx {};
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &stx) == 0) {
    id.dev = (uint64_t{stx.stx_dev_major} << 32) | stx.stx_dev_minor;
    id.ino = stx.stx_ino;
    if (stx.stx_mask & STATX_BTIME) {
      id.birth = static_cast<uint64_t>(stx.stx_btime.tv_sec) * 1000000000u + stx.stx_btime.tv_nsec;
    }
  }
  return id;
}

// dev is st_dev as it stands, not the major and minor packing of IdentityOf(), so the two kinds of
// identity are not to be compared.
ItemIdentity ItemIdentityOf(const struct stat& st, std::string name) {
  return {.dev = static_cast<uint64_t>(st.st_dev),
          .ino = static_cast<uint64_t>(st.st_ino),
          .size = static_cast<uint64_t>(st.st_size),
          .mtime = static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<uint64_t>(st.st_mtim.tv_nsec),
          .name = std::move(name)};
}

bool ItemIsThere(const ItemIdentity& item) {
  struct stat st {};
  return ::lstat(item.name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ItemIdentityOf(st, item.name) == item;
}

// Folds in one byte at a time, XOR before multiply as in FNV-1a, modulo 2^64. The state carries
// over, so content added in pieces gives the same hash as in one call.
void ContentHash::Add(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash_ ^= bytes[i];
    hash_ *= 0x100000001b3ULL;
  }
}

// The absolute path is fixed here, so a later change of folder does not move the journal; the bare
// name serves when the current folder cannot be told.
DoorJournal::DoorJournal(DiskCommit& disk) : disk_(disk) {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  path_ = ec ? std::string(kJournalName) : (here / kJournalName).string();
}

void DoorJournal::Load() {
  units_.clear();
  posted_.clear();
  lines_ = 0;
  const std::optional<std::string> bytes = ReadJournal(path_);
  if (!bytes) return;
  ForEachLine(FactsOf(*bytes, path_), [&](std::string_view line) {
    // Lines that do not parse are counted too, so Compact() sees them as gone.
    ++lines_;
    if (line.starts_with("U ")) {
      if (auto unit = ParseUnit(line.substr(2))) units_.push_back(std::move(*unit));
    } else if (line.starts_with("P ")) {
      if (auto posted = ParsePosted(line.substr(2))) posted_.push_back(std::move(*posted));
    }
  });
}

std::vector<UnitLine> DoorJournal::UnitsOf(const FileIdentity& file) const {
  std::vector<UnitLine> lines;
  for (const UnitLine& unit : units_) {
    if (unit.file == file) lines.push_back(unit);
  }
  return lines;
}

void DoorJournal::OpenForAppending() {
  if (fd_) return;
  // Asked before the open, which creates the file and would make the answer yes each time.
  const bool existed = ::access(path_.c_str(), F_OK) == 0;
  // Read access is for LastByte(); O_APPEND puts each write at the file's current end.
  OpenedFile opened = OpenDoorFile(path_, O_RDWR | O_APPEND | O_CREAT, 0644, LinkRule::kNever);
  if (!opened.linkRefusal.empty()) throw LinkRefused(path_, opened.linkRefusal);
  if (!opened.ok()) {
    if (!opened.notRegular.empty()) {
      throw GateFailure(kPathFileAccessError, "open", path_, opened.Why() + ", not txgate's journal: remove it");
    }
    throw GateFailure::FromErrno(opened.err, "open", path_);
  }
  fd_ = std::move(opened.fd);
  // A new journal's name goes on disk at once: a line synced into a file
  // that a power cut takes away would not count.
  if (!existed) {
    if (const Status failed = disk_.SyncDirectory(FolderOf(path_)); !failed.ok()) throw failed.ToFailure();
  }
}

void DoorJournal::Append(std::string_view text, bool sync) {
  OpenForAppending();
  // An empty journal gets its version line in the same write as its first
  // line: no moment holds the one without the other.
  const std::string bytes = std::string(AppendPrefix(LastByte(fd_.get(), path_))) + std::string(text);
  if (const Status failed = disk_.Write(fd_.get(), path_, bytes.data(), bytes.size()); !failed.ok()) {
    throw failed.ToFailure();
  }
  if (sync) {
    if (const Status failed = disk_.SyncFd(fd_.get(), path_); !failed.ok()) throw failed.ToFailure();
  }
  // Counts the facts only, not the version line, as Load() does.
  ForEachLine(text, [&](std::string_view) { ++lines_; });
}

void DoorJournal::Note(const UnitLine& line) {
  // A B or C line is on disk before Note() returns; an M line is not synced and may be lost in a
  // power cut.
  Append(UnitText(line), !line.made);
  units_.push_back(line);
}

// Letter case is ignored, and a name stays held even when its file is gone, until Compact() drops
// the line.
bool DoorJournal::HoldsItemName(std::string_view name) const {
  for (const UnitLine& unit : units_) {
    if (EqualsIgnoreCase(unit.item, name)) return true;
  }
  for (const PostedLine& p : posted_) {
    if (EqualsIgnoreCase(p.item.name, name)) return true;
  }
  return false;
}

bool DoorJournal::IsPosted(const ItemIdentity& item) const {
  for (const PostedLine& p : posted_) {
    if (p.item == item) return true;
  }
  return false;
}

std::vector<ItemIdentity> DoorJournal::PostedItems() const {
  std::vector<ItemIdentity> items;
  for (const PostedLine& p : posted_) items.push_back(p.item);
  return items;
}

// Written in ParsePosted()'s order, the name last because it may hold blanks.
std::string DoorJournal::PostedText(uint64_t token, const ItemIdentity& item) {
  return "P " + Hex(token) + " " + std::to_string(item.dev) + " " + std::to_string(item.ino) + " " +
         std::to_string(item.size) + " " + std::to_string(item.mtime) + " " + item.name + "\n";
}

// The lines are expected in PostedText()'s form, and share one write and one sync.
void DoorJournal::NotePosted(std::string_view lines) {
  Append(lines, true);
  ForEachLine(lines, [&](std::string_view line) {
    if (!line.starts_with("P ")) return;
    if (auto posted = ParsePosted(line.substr(2))) posted_.push_back(std::move(*posted));
  });
}

void DoorJournal::Compact() {
  std::string kept(kVersionLine);
  size_t keptLines = 0;
  for (const UnitLine& unit : units_) {
    // The identity is checked with the name: a new file under the old name does not keep the line.
    if (!SameFileThere(unit.source, unit.file)) continue;
    kept += UnitText(unit);
    ++keptLines;
  }
  for (const PostedLine& p : posted_) {
    if (!ItemIsThere(p.item)) continue;
    kept += PostedText(p.token, p.item);
    ++keptLines;
  }
  const size_t gone = lines_ - keptLines;
  // With 40 lines and 18 kept, 22 are gone and the journal is rewritten; with 50 and 30 kept the
  // 20 gone are fewer than the kept, and with 20 and 5 kept the 15 are fewer than 16, so both
  // stay.
  if (gone < kCompactAtLeast || gone < keptLines) return;

  // Beside the journal, so that rename() stays within one file system and swaps the name in one
  // step.
  const std::string fresh = path_ + "~";
  ::unlink(fresh.c_str());  // what a run cut short left
  OpenedFile opened = OpenDoorFile(fresh, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!opened.ok()) throw GateFailure::FromErrno(opened.err, "create", fresh);
  // The content is synced before the rename: otherwise a power cut could leave the journal's name
  // on a file without its lines.
  int err = disk_.Write(opened.fd.get(), fresh, kept.data(), kept.size()).err();
  if (err == 0) err = disk_.SyncFd(opened.fd.get(), fresh).err();
  if (err == 0) err = opened.fd.Close();
  if (err != 0) {
    ::unlink(fresh.c_str());
    throw GateFailure::FromErrno(err, "write", fresh);
  }
  if (::rename(fresh.c_str(), path_.c_str()) != 0) {
    err = errno;
    ::unlink(fresh.c_str());
    throw GateFailure::FromErrno(err, "rename", fresh);
  }
  // The old descriptor still points at the replaced file, where later appends would be lost; the
  // next Append() opens the new one.
  fd_.reset();
  if (const Status synced = disk_.SyncDirectory(FolderOf(path_)); !synced.ok()) throw synced.ToFailure();
  Load();
}

void CompleteJournal(DiskCommit& disk, const std::string& path, uint64_t token, std::string_view lines) {
  const std::optional<std::string> bytes = ReadJournal(path);
  if (bytes) {
    bool there = false;
    ForEachLine(FactsOf(*bytes, path), [&](std::string_view line) {
      if (line.starts_with("P ")) {
        const auto posted = ParsePosted(line.substr(2));
        there = there || (posted && posted->token == token);
      }
    });
    // A repeated call ends here and adds no second copy.
    if (there) return;
  }
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  OpenedFile opened = OpenDoorFile(path, O_WRONLY | O_APPEND | O_CREAT, 0644, LinkRule::kNever);
  if (!opened.linkRefusal.empty()) throw LinkRefused(path, opened.linkRefusal);
  if (!opened.ok()) throw GateFailure::FromErrno(opened.err, "open", path);
  // AppendPrefix() returns a view of constants, not of its argument, so the temporary from
  // value_or() may end first.
  const std::string text = std::string(AppendPrefix(bytes.value_or(""))) + std::string(lines);
  int err = disk.Write(opened.fd.get(), path, text.data(), text.size()).err();
  if (err == 0) err = disk.SyncFd(opened.fd.get(), path).err();
  // Only a new journal needs its folder synced, for the name; the steps stop at the first error.
  if (err == 0 && !existed) err = disk.SyncDirectory(FolderOf(path)).err();
  if (err != 0) throw GateFailure::FromErrno(err, "write", path);
}

}  // namespace gate::tx

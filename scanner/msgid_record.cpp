/*
 * Turns the record file into a lookup from message to serial and back into text. Read fills one
 * MsgidRecord from the file, sorting its lines into this board's, other boards' and unreadable
 * ones. Find answers from what was read, while Give collects what this scan sends. The text
 * written back comes from the given messages and not from the lines read, so every message sent
 * must go through Give, even one whose serial Find returned. The highest serial only rises,
 * through reading and giving alike.
 */
#include "scanner/msgid_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <set>

#include "scanner/durable_file.h"
#include "common/fd_io.h"
#include "common/folder_of.h"
#include "common/le.h"
#include "scanner/msgid_serial.h"
#include "scanner/not_opened.h"
#include "common/regular_file.h"

namespace scan {
namespace {

// More than the lines of every board's waiting messages could fill.
constexpr size_t kMostRead = 64 << 20;
constexpr std::string_view kHighestWord = "highest ";
// The first line: the version this gatescan writes, after the word every
// version's line starts with.
constexpr std::string_view kVersionLine = "gatescan-msgids 1\n";
constexpr std::string_view kVersionWord = "gatescan-msgids ";

// 64 bits over each field and its length, eight bytes at a time (little
// endian, the last ones filled with zeros): each word mixed in by a
// multiply and a shift. Fixed here, so a record stays readable by every
// later version.
class Hash {
 public:
  // The length goes in first, so that moving a character from one field to the next changes the
  // hash. "ab" feeds the words 2 and 0x6261. A field whose length is a multiple of eight still
  // feeds a closing zero word; leaving it out would change the hashes already on disk.
  void Add(std::string_view bytes) {
    Word(bytes.size());
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) Word(gate::GetU64(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
    uint64_t last = 0;
    for (size_t i = at; i < bytes.size(); ++i) last |= uint64_t{static_cast<uint8_t>(bytes[i])} << (8 * (i - at));
    Word(last);
  }
  uint64_t value() const { return value_; }

 private:
  // The multiply carries bits only upward, so the shift brings high bits back down to affect the
  // low ones.
  void Word(uint64_t w) {
    value_ = (value_ ^ w) * 0x9e3779b97f4a7c15ULL;
    value_ ^= value_ >> 29;
  }
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

// True only when the whole text is one number that fits T: "12x" fails, and so does "4294967296"
// for a 32-bit value.
template <typename T>
bool Number(std::string_view text, T& value, int base = 10) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

// "BOARD NUMBER HASH SERIAL" split at its blanks.
bool ReadLine(std::string_view line, int& board, MessageKey& key, uint32_t& serial) {
  std::string_view parts[4];
  for (std::string_view& part : parts) {
    const size_t blank = line.find(' ');
    part = line.substr(0, blank);
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
  }
  // A fifth field leaves line non-empty and a missing one leaves its part empty, so both fail
  // here. On failure, board, key or serial may already be partly filled.
  return line.empty() && Number(parts[0], board) && parts[2].size() == 16 &&
         Number(parts[1], key.number) && Number(parts[2], key.hash, 16) && parts[3].size() == 8 &&
         Number(parts[3], serial, 16);
}

}  // namespace

// The order and choice of fields are part of the file's format: with either changed, no stored
// line would match its message again.
MessageKey KeyOf(const HudsonHeader& header, std::string_view text) {
  Hash hash;
  for (const std::string_view field : {std::string_view(header.date), std::string_view(header.time),
                                       std::string_view(header.to), std::string_view(header.from),
                                       std::string_view(header.subject), text}) {
    hash.Add(field);
  }
  return {header.number, hash.value()};
}

gate::Status MsgidRecord::Read(const std::string& baseDir, int board, std::optional<MsgidRecord>& read) {
  // Stays empty on every failing return, so an older record cannot be mistaken for this one.
  read.reset();
  MsgidRecord record;
  record.path_ = (baseDir.empty() ? std::string(".") : baseDir) + "/" + kRecordFile;
  record.board_ = board;
  const gate::OpenedFile opened = gate::OpenRegularFile(record.path_, O_RDONLY | O_NOFOLLOW);
  if (!opened.ok()) {
    // No file yet is a normal start: path and board are already set, so the empty record can be
    // written out later.
    if (opened.err == ENOENT) {
      read = std::move(record);
      return gate::Status();
    }
    return NotOpened(opened, "cannot read", record.path_);
  }
  struct stat st {};
  if (fstat(opened.fd.get(), &st) != 0) return gate::Status::FromErrno(errno, "cannot read", record.path_);
  std::string text(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMostRead), '\0');
  size_t got = 0;
  if (const int err = gate::ReadFull(opened.fd.get(), text.data(), text.size(), got)) {
    return gate::Status::FromErrno(err, "cannot read", record.path_);
  }
  // The file may have shrunk since fstat, so the unread tail of zeros is cut off.
  text.resize(got);
  size_t at = 0;
  // Without a version line, reading starts at the first byte. A version word with no line end also
  // falls through, and the loop counts it as damaged.
  if (const size_t end = text.find('\n'); text.starts_with(kVersionWord) && end != std::string::npos) {
    if (std::string_view(text).substr(0, end + 1) != kVersionLine) {
      const std::string_view version(text.data() + kVersionWord.size(), end - kVersionWord.size());
      uint32_t number = 0;
      return gate::Status::Failed(
          gate::kPathFileAccessError, "cannot read", record.path_,
          (Number(version, number) ? "it is of version " + std::string(version) +
                                         ", which this gatescan does not know (a later gatescan wrote it)"
                                   : std::string("its version line does not read")) +
              "; it is left as it is");
    }
    at = end + 1;
  }
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without its end is one a power cut cut short.
    if (end == std::string::npos) {
      ++record.damaged_;
      break;
    }
    const std::string_view line(text.data() + at, end - at);
    at = end + 1;
    uint32_t highest = 0;
    if (line.substr(0, kHighestWord.size()) == kHighestWord &&
        Number(line.substr(kHighestWord.size()), highest, 16) && line.size() == kHighestWord.size() + 8) {
      // The larger value wins, so neither a repeated line nor their order can lower it.
      record.highest_ = std::max(record.highest_.value_or(0), highest);
      continue;
    }
    int lineBoard = 0;
    MessageKey key;
    uint32_t serial = 0;
    if (!ReadLine(line, lineBoard, key, serial)) {
      ++record.damaged_;
      continue;
    }
    // Taken before the board is checked, because the highest serial covers the whole base.
    record.highest_ = std::max(record.highest_.value_or(0), serial);
    if (lineBoard == board) {
      // If a key comes twice, the later line's serial stands.
      record.before_[key] = serial;
    } else {
      record.otherBoards_.emplace_back(line);
    }
  }
  read = std::move(record);
  return gate::Status();
}

std::optional<uint32_t> MsgidRecord::Find(const MessageKey& key) const {
  const auto found = before_.find(key);
  if (found == before_.end()) return std::nullopt;
  return found->second;
}

// A serial found by Find is passed with isNew false, which keeps its line when ForgetNew writes
// the file.
void MsgidRecord::Give(const MessageKey& key, uint32_t serial, bool isNew) {
  given_.push_back({key, serial, isNew});
  highest_ = std::max(highest_.value_or(0), serial);
}

// Damaged lines are not written back.
std::string MsgidRecord::Lines(bool withNew) const {
  std::string lines(kVersionLine);
  if (highest_) lines.append(kHighestWord).append(SerialText(*highest_)).append("\n");
  for (const std::string& line : otherBoards_) lines.append(line).append("\n");
  for (const Given& g : given_) {
    if (g.isNew && !withNew) continue;
    char line[96];
    std::snprintf(line, sizeof line, "%d %u %016" PRIx64 " %08x\n", board_,
                  static_cast<unsigned>(g.key.number), g.key.hash, static_cast<unsigned>(g.serial));
    lines += line;
  }
  return lines;
}

// If 17 and 18 were read and only 18 is given, the line of 17 would go, so this returns true.
bool MsgidRecord::DropsLines() const {
  std::set<MessageKey> sent;
  for (const Given& g : given_) sent.insert(g.key);
  for (const auto& [key, serial] : before_) {
    if (!sent.count(key)) return true;
  }
  return false;
}

// The highest line still counts the serials whose lines go here, since Give raised it.
gate::Status MsgidRecord::ForgetNew(gate::DiskCommit& disk) {
  const gate::Status replaced = ReplaceFile(&disk, path_, Lines(false));
  if (!replaced.ok()) return replaced;
  const std::string folder = gate::FolderOf(path_);
  const gate::Status synced = disk.SyncDirectory(folder);
  return synced.ok() ? synced : gate::Status::FromErrno(synced.err(), "cannot sync", folder);
}

}  // namespace scan

/*
 * Names packets to set aside, identifies them by length and XXH64, and keeps the list that ties
 * each print to its .BAD name. Load fills that list from the record and drops whatever it held, so
 * it comes before Note. NameSetAsideBefore and Note work on the list in memory, and Save writes it
 * back only when Note has added to it.
 */
#include "inbound/packets/set_aside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "common/dos_names.h"
#include "common/fd_io.h"
#include "common/regular_file.h"
#include "inbound/once/xxh64.h"

namespace gate::rx {

namespace {

// A line Save writes for a 12-character name is at most 51 bytes: 20 digits, a blank, 16 digits, a
// blank, the name and the line end. At 64 bytes each, kMostSetAside of them fit.
constexpr size_t kMostRecordBytes = kMostSetAside * 64;

bool ParseLine(std::string_view line, PacketPrint& print, std::string& name) {
  unsigned long long size = 0, hash = 0;
  char bad[16] = {};
  int used = 0;
  const std::string text(line);
  // %n is not counted among the three fields. It must reach the end of the line, so a 13-character
  // name, cut at 12 by %12s, is refused.
  if (std::sscanf(text.c_str(), "%llu %16llx %12s%n", &size, &hash, bad, &used) != 3 ||
      static_cast<size_t>(used) != text.size()) {
    return false;
  }
  print = {size, hash};
  name = bad;
  return true;
}

}  // namespace

std::string FreeBadName(std::string_view packetName) {
  const std::string upper = ToUpperAscii(packetName);
  const std::string base = upper.substr(0, upper.find('.'));
  if (!NameTaken(".", base + ".BAD")) return base + ".BAD";
  for (int n = 1; n <= 99; ++n) {
    char extension[8];
    std::snprintf(extension, sizeof extension, ".B%02d", n);
    if (!NameTaken(".", base + extension)) return base + extension;
  }
  return {};
}

std::optional<PacketPrint> PrintOf(const std::string& path) { return PrintOfAt(AT_FDCWD, path); }

std::optional<PacketPrint> PrintOfAt(int dirFd, const std::string& name) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; fstat then turns away
  // what is not a regular file.
  const UniqueFd fd(openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Xxh64 hash(0);
  std::array<uint8_t, 64 * 1024> buffer;
  uint64_t size = 0;
  for (;;) {
    size_t got = 0;
    if (ReadFull(fd.get(), buffer.data(), buffer.size(), got) != 0) return std::nullopt;
    hash.Update(std::span(buffer.data(), got));
    size += got;
    // A short read is the end of the file. One of exactly 64 KiB takes a second round that adds no
    // bytes.
    if (got < buffer.size()) break;
  }
  return PacketPrint{size, hash.Digest()};
}

void SetAsideRecord::Load() {
  entries_.clear();
  OpenedFile opened = OpenRegularFile(std::string(kSetAsideRecord), O_RDONLY | O_NOFOLLOW);
  if (!opened.ok()) return;
  std::string text(kMostRecordBytes, '\0');
  size_t got = 0;
  if (ReadFull(opened.fd.get(), text.data(), text.size(), got) != 0) return;
  text.resize(got);
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line cut short is not one
    Entry entry;
    if (ParseLine(std::string_view(text).substr(start, end - start), entry.print, entry.name)) {
      entries_.push_back(std::move(entry));
    }
    start = end + 1;
  }
}

std::optional<std::string> SetAsideRecord::NameSetAsideBefore(const PacketPrint& print) const {
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    // The file is read again only when the recorded print matches. One that is gone gives no
    // print, which equals none, so an older entry may still answer.
    if (entry->print == print && PrintOf(entry->name) == print) return entry->name;
  }
  return std::nullopt;
}

void SetAsideRecord::Note(const PacketPrint& print, const std::string& badName) {
  entries_.push_back({print, badName});
  changed_ = true;
}

Status SetAsideRecord::Save(DiskCommit& disk) {
  if (!changed_) return {};
  // With 1003 entries first is 3, so the three oldest are dropped.
  const size_t first = entries_.size() > kMostSetAside ? entries_.size() - kMostSetAside : 0;
  std::string text;
  for (size_t i = first; i < entries_.size(); ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "%" PRIu64 " %016" PRIx64 " ", entries_[i].print.size, entries_[i].print.hash);
    text += line + entries_[i].name + "\n";
  }
  const std::string record(kSetAsideRecord), part = record + ".new";
  OpenedFile out = OpenRegularFile(part, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0666);
  if (!out.ok()) return out.ToStatus(part);
  if (const Status written = disk.Write(out.fd.get(), part, text.data(), text.size()); !written.ok()) return written;
  if (const Status synced = disk.SyncFd(out.fd.get(), part); !synced.ok()) return synced;
  if (int err = out.fd.Close()) return Status::FromErrno(err, "close", part);
  // Until this rename the old record stands untouched, so a failure in a step above loses nothing
  // of it.
  if (::rename(part.c_str(), record.c_str()) != 0) return Status::FromErrno(errno, "rename", record);
  // The folder's sync is said of the record, as the log has always said it.
  if (const Status synced = disk.SyncDirectory("."); !synced.ok()) return Status::FromErrno(synced.err(), "sync", record);
  // Cleared only here, so after a failed step another Save writes again.
  changed_ = false;
  return {};
}

}  // namespace gate::rx

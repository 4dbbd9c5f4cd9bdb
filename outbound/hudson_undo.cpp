/*
 * Saves what a posting is about to overwrite in a record file, and uses that file to roll the base
 * back when a later run still finds it. The record file is the only state that links the two runs.
 * A posting calls UndoUnfinishedPosting before it reads the base, WriteUndoRecord before its first
 * write and RemoveUndoRecord after its last. Undoing can be repeated, so a rollback that is itself
 * cut short can be run again from the same record.
 */
#include "hudson_undo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "dos_names.h"
#include "failure.h"
#include "fd_io.h"
#include "le.h"
#include "tx_file.h"
#include "unique_fd.h"

namespace gate::hudson {
namespace {

constexpr std::string_view kMagic = "HUDUNDO1";
constexpr std::string_view kEnd = "END.";

std::string UndoPath(const std::string& dir) { return ResolveName(dir, kUndoFile); }

void PutU64To(std::string& out, uint64_t value) {
  uint8_t bytes[8];
  PutU64(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Reads the record from its bytes; nothing when it is cut short.
std::optional<UndoRecord> Parse(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  bytes.remove_prefix(kMagic.size());
  // Takes eight bytes off the front of the view on success, so successive calls walk through the
  // fields in file order.
  auto u64 = [&bytes](uint64_t& value) {
    if (bytes.size() < 8) return false;
    value = GetU64(reinterpret_cast<const uint8_t*>(bytes.data()));
    bytes.remove_prefix(8);
    return true;
  };
  UndoRecord record;
  for (UndoEntry& entry : record) {
    uint64_t savedLength = 0;
    if (bytes.empty()) return std::nullopt;
    entry.existed = bytes[0] == 1;
    bytes.remove_prefix(1);
    // The saved length comes from the file, so it is compared with the bytes that remain before
    // anything is copied by it.
    if (!u64(entry.oldLength) || !u64(entry.writeEnd) || !u64(entry.savedOffset) || !u64(savedLength) ||
        bytes.size() < savedLength) {
      return std::nullopt;
    }
    entry.saved.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(savedLength));
    bytes.remove_prefix(savedLength);
  }
  // The end mark must be all that is left: a missing mark and surplus bytes both void the record.
  if (bytes != kEnd) return std::nullopt;
  return record;
}

// Whether the base file is as a posting described by entry may have left
// it: from its old length up to where the write ends.
bool Fits(const UndoEntry& entry, const std::string& path) {
  struct stat st {};
  // A missing file fits only when the posting was to create it and had not yet done so.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT && !entry.existed;
  const auto length = static_cast<uint64_t>(st.st_size);
  const uint64_t lowest = entry.existed ? entry.oldLength : 0;
  // For an old length of 1000 and a write ending at 1256, lengths from 1000 to 1256 fit. A write
  // that stays inside the old length, say up to 500 of 1000, allows exactly 1000.
  return S_ISREG(st.st_mode) && length >= lowest && length <= std::max(entry.oldLength, entry.writeEnd);
}

void PutBack(const UndoEntry& entry, const std::string& path) {
  if (!entry.existed) {
    // A file already gone is no error, since the posting may never have created it or an earlier
    // undo removed it.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw GateFailure::FromErrno(errno, "undo", path);
    return;
  }
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!fd) throw GateFailure::FromErrno(errno, "undo", path);
  int err = PwriteAll(fd.get(), entry.savedOffset, entry.saved.data(), entry.saved.size());
  // The overwritten bytes are back by now, and the cut drops what was appended: with 40 bytes
  // saved at 960 and an old length of 1000, bytes 960 to 999 are rewritten and the rest goes.
  if (err == 0 && ::ftruncate(fd.get(), static_cast<off_t>(entry.oldLength)) != 0) err = errno;
  if (err != 0) throw GateFailure::FromErrno(err, "undo", path);
}

}  // namespace

void WriteUndoRecord(const std::string& dir, const UndoRecord& record) {
  std::string bytes(kMagic);
  for (const UndoEntry& entry : record) {
    bytes += static_cast<char>(entry.existed ? 1 : 0);
    PutU64To(bytes, entry.oldLength);
    PutU64To(bytes, entry.writeEnd);
    PutU64To(bytes, entry.savedOffset);
    PutU64To(bytes, entry.saved.size());
    bytes.append(entry.saved.begin(), entry.saved.end());
  }
  bytes += kEnd;

  const std::string path = UndoPath(dir);
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) throw GateFailure::FromErrno(errno, "create", path);
  // Not synced: two syncs per posting would cost more than the posting
  // itself. It covers a kill; after a power cut it holds only if the file
  // system kept it.
  int err = WriteAll(fd.get(), bytes.data(), bytes.size());
  // Closing can report a write error that came late, so its result counts too, but the first error
  // is the one kept.
  const int closeErr = fd.Close();
  if (err == 0) err = closeErr;
  if (err != 0) {
    ::unlink(path.c_str());
    throw GateFailure::FromErrno(err, "write", path);
  }
}

void RemoveUndoRecord(const std::string& dir) {
  const std::string path = UndoPath(dir);
  // A record that does not exist counts as removed.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw GateFailure::FromErrno(errno, "delete", path);
}

UndoOutcome UndoUnfinishedPosting(const std::string& dir) {
  const std::string path = UndoPath(dir);
  const std::optional<std::string> bytes = tx::ReadWholeFile(path);
  if (!bytes) return UndoOutcome::kNoRecord;
  bool undone = false;
  if (const std::optional<UndoRecord> record = Parse(*bytes)) {
    std::array<std::string, kBaseFiles.size()> paths;
    bool fits = true;
    for (size_t i = 0; i < kBaseFiles.size(); ++i) {
      paths[i] = ResolveName(dir, kBaseFiles[i]);
      // Every file is checked before the first is touched, so a record that misfits in one file
      // changes none of them.
      fits = fits && Fits((*record)[i], paths[i]);
    }
    for (size_t i = 0; fits && i < kBaseFiles.size(); ++i) PutBack((*record)[i], paths[i]);
    undone = fits;
  }
  // Removal comes last: if PutBack throws, the record stays for another try, and files already
  // restored still pass Fits.
  RemoveUndoRecord(dir);
  return undone ? UndoOutcome::kUndone : UndoOutcome::kDiscarded;
}

}  // namespace gate::hudson

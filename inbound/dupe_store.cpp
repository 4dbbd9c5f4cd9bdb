#include "dupe_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "door_file.h"
#include "fd_io.h"
#include "le.h"
#include "packet_read.h"
#include "regular_file.h"
#include "xxh64.h"

namespace gate::rx {

namespace {

const std::string kPath(dupes::kFileName);

// Entries are read this many at a time: 64 KiB.
constexpr uint64_t kEntriesPerRead = 8192;

uint64_t NewKey() {
  std::random_device random;
  return (uint64_t{random()} << 32) ^ random();
}

uint64_t LengthOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The door's record files, in the order of DupeStore::standing_.
constexpr ItemKind kRecordKinds[] = {ItemKind::kProfile, ItemKind::kClassified};

size_t StandingIndex(ItemKind kind) { return kind == ItemKind::kProfile ? 0 : 1; }

uint64_t& LengthField(dupes::Header& header, size_t standing) {
  return standing == 0 ? header.profileLength : header.adLength;
}

}  // namespace

void DupeStore::Open(RxRun& run) {
  if (opened_) return;
  opened_ = true;
  ReadHeader(run);
  if (broken_) return;
  SettlePending(run);
  RemoveStagedLeftovers(run);
}

uint64_t DupeStore::key(RxRun& run) {
  Open(run);
  return header_.key;
}

void DupeStore::SayFailed(RxRun& run, const std::string& what) {
  run.somethingNotHandled = true;
  if (saidFailed_) return;
  saidFailed_ = true;
  const std::string line = "Dupe store " + kPath + " " + what + ": what comes back may be tossed again";
  ShowPacketNote(run, line);
  run.log.Warning(line);
}

void DupeStore::ReadHeader(RxRun& run) {
  OpenedFile opened = OpenDoorFile(kPath, O_RDWR);
  if (!opened.ok()) {
    if (opened.err != ENOENT) {
      broken_ = true;
      SayFailed(run, "not read (" + opened.Why() + ")");
    }
    header_.key = NewKey();
    return;
  }
  fd_ = std::move(opened.fd);
  exists_ = true;
  std::optional<dupes::Header> slots[2];
  for (uint64_t slot = 0; slot < 2; ++slot) {
    uint8_t bytes[dupes::kHeaderLength];
    size_t got = 0;
    if (int err = PreadFull(fd_.get(), dupes::HeaderOffset(slot), bytes, sizeof bytes, got)) {
      broken_ = true;
      SayFailed(run, std::string("not read (") + std::strerror(err) + ")");
      return;
    }
    slots[slot] = dupes::DecodeHeader(std::span(bytes, got));
  }
  // The later header, unless what it wrote besides did not all reach the
  // disk (a power cut as it was written); then the one before it.
  if (slots[0] && slots[1] && slots[0]->sequence > slots[1]->sequence) std::swap(slots[0], slots[1]);
  for (const std::optional<dupes::Header>& slot : {slots[1], slots[0]}) {
    if (slot && Whole(*slot)) {
      header_ = *slot;
      return;
    }
  }
  // Never written whole: a store a run began to make, or a file that is not
  // one. It is made anew.
  if (LengthOf(kPath) > 0) run.log.Warning("dupe store " + kPath + " is damaged: it is made anew");
  header_ = {};
  header_.key = NewKey();
}

int DupeStore::ReadEntrySlices(uint64_t first, uint64_t count, const FixedIdentities::Slices& take) {
  // One buffer for every slice: a year's entries are 32 of them.
  std::vector<uint64_t> slice(static_cast<size_t>(std::min(count, kEntriesPerRead)));
  for (uint64_t done = 0; done < count;) {
    // Up to the end of the ring, where the entries go on from its start.
    const uint64_t ringSlot = (first + done) % dupes::kCapacity;
    const auto n = static_cast<size_t>(std::min({count - done, dupes::kCapacity - ringSlot, kEntriesPerRead}));
    auto* bytes = reinterpret_cast<uint8_t*>(slice.data());
    size_t got = 0;
    if (int err = PreadFull(fd_.get(), dupes::EntryOffset(first + done), bytes, n * dupes::kEntryLength, got)) {
      return err;
    }
    // What the file does not hold (never written) reads as no entry.
    std::memset(bytes + got, 0, n * dupes::kEntryLength - got);
    for (size_t i = 0; i < n; ++i) slice[i] = GetU64(bytes + i * dupes::kEntryLength);
    take(std::span(slice).first(n));
    done += n;
  }
  return 0;
}

bool DupeStore::Whole(const dupes::Header& header) {
  std::vector<uint64_t> entries;
  entries.reserve(header.checkCount);
  const auto keep = [&](std::span<const uint64_t> slice) { entries.insert(entries.end(), slice.begin(), slice.end()); };
  if (ReadEntrySlices(header.written - header.checkCount, header.checkCount, keep) != 0 ||
      dupes::CheckOf(header.key, entries) != header.check) {
    return false;
  }
  std::vector<uint8_t> bytes(header.pendingCount * dupes::kEntryLength);
  size_t got = 0;
  if (PreadFull(fd_.get(), dupes::PendingOffset(header.sequence), bytes.data(), bytes.size(), got) != 0 ||
      got != bytes.size()) {
    return false;
  }
  std::vector<uint64_t> pending(header.pendingCount);
  for (size_t i = 0; i < pending.size(); ++i) pending[i] = GetU64(bytes.data() + i * dupes::kEntryLength);
  if (dupes::CheckOf(header.key, pending) != header.pendingCheck) return false;
  pending_ = std::move(pending);
  return true;
}

void DupeStore::SettlePending(RxRun& run) {
  if (pending_.empty()) return;
  // A run that did not end was giving these net messages their .PEP
  // names: one whose staged file is gone has its .PEP (which the door may
  // have read and removed since).
  std::vector<uint64_t> kept;
  for (uint64_t id : pending_) {
    const std::string staged = dupes::StagedNetMessageName(id);
    struct stat st {};
    if (lstat(staged.c_str(), &st) != 0) {
      kept.push_back(id);
    } else if (st.st_nlink > 1) {
      // Linked to its .PEP name where the file system has no rename that
      // never replaces; the staged name was not yet removed.
      unlink(staged.c_str());
      kept.push_back(id);
    }
  }
  if (!kept.empty()) {
    run.log.Detail(std::to_string(kept.size()) + " net messages kept by a run that did not end are in the store now");
    // Their names on disk before the store says they are kept.
    if (int err = run.disk.SyncDirectory(".")) {
      SayFailed(run, std::string("not written (the door directory not synced: ") + std::strerror(err) + ")");
      return;
    }
  }
  Write(run, kept, {}, false);
}

void DupeStore::RemoveStagedLeftovers(RxRun& run) {
  DIR* dir = opendir(".");
  if (dir == nullptr) return;
  std::vector<std::string> leftovers;
  while (dirent* entry = readdir(dir)) {
    if (dupes::IsStagedNetMessageName(entry->d_name)) leftovers.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : leftovers) {
    if (unlink(name.c_str()) == 0) run.log.Detail("removed " + name + ", a net message a run that did not end was writing");
  }
}

void DupeStore::ReadEntries(RxRun& run) {
  entriesRead_ = true;
  if (!fd_) return;
  int err = 0;
  // Read twice, slice by slice, rather than held beside the set.
  const bool read = known_.Assign(header_.live, [&](const FixedIdentities::Slices& take) {
    err = ReadEntrySlices(header_.written - header_.live, header_.live, take);
    return err == 0;
  });
  if (!read) SayFailed(run, err != 0 ? std::string("not read (") + std::strerror(err) + ")" : "changed while it was read");
}

bool DupeStore::Known(RxRun& run, uint64_t id) {
  Open(run);
  if (!entriesRead_) ReadEntries(run);
  return tossed_.Contains(id) || known_.Contains(id);
}

void DupeStore::ReadStanding(RxRun& run, WorkDirectory& directory, ItemKind kind) {
  Standing& standing = standing_[StandingIndex(kind)];
  standing.read = true;
  standing.path = directory.DoorFilePath(RowOf(kind).doorFile);
  const std::string& path = standing.path;
  const uint64_t committed = LengthField(header_, StandingIndex(kind));
  if (committed == dupes::kUnknownLength) {
    // No run has said what the door files held (a new store): from now on,
    // what they hold is known. Said before this run appends to them.
    for (ItemKind each : kRecordKinds) {
      uint64_t& length = LengthField(header_, StandingIndex(each));
      if (length == dupes::kUnknownLength) length = LengthOf(directory.DoorFilePath(RowOf(each).doorFile));
    }
    Write(run, {}, {}, false);
    return;
  }
  const size_t recordLength = RowOf(kind).record->length;
  const uint64_t end = LengthOf(path) / recordLength * recordLength;
  uint64_t start = committed / recordLength * recordLength;
  if (end <= start) return;
  // As many as the store holds at most: the last ones.
  start = std::max(start, end - std::min<uint64_t>(end, uint64_t{dupes::kCapacity} * recordLength));
  OpenedFile file = OpenRegularFile(path, O_RDONLY);
  if (!file.ok()) return;
  std::vector<uint8_t> bytes(65536 / recordLength * recordLength);
  const uint64_t key = header_.key;
  for (uint64_t at = start; at < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), end - at));
    size_t got = 0;
    if (PreadFull(file.fd.get(), at, bytes.data(), want, got) != 0 || got < recordLength) break;
    for (size_t i = 0; i + recordLength <= got; i += recordLength) {
      standing.records.push_back(Xxh64Of(key, std::span(bytes).subspan(i, recordLength)));
    }
    at += got / recordLength * recordLength;
  }
  std::sort(standing.records.begin(), standing.records.end());
  standing.claimed.assign(standing.records.size(), false);
  standing.unclaimed = standing.records.size();
}

bool DupeStore::ClaimStanding(RxRun& run, WorkDirectory& directory, ItemKind kind,
                              std::span<const uint8_t> record) {
  Open(run);
  Standing& standing = standing_[StandingIndex(kind)];
  if (!standing.read) ReadStanding(run, directory, kind);
  if (standing.unclaimed == 0) return false;
  const uint64_t value = Xxh64Of(header_.key, record);
  auto at = std::lower_bound(standing.records.begin(), standing.records.end(), value);
  for (; at != standing.records.end() && *at == value; ++at) {
    const auto i = static_cast<size_t>(at - standing.records.begin());
    if (standing.claimed[i]) continue;
    standing.claimed[i] = true;
    --standing.unclaimed;
    return true;
  }
  return false;
}

int DupeStore::Write(RxRun& run, std::span<const uint64_t> entries, std::span<const uint64_t> pending,
                     bool advanceLengths, const std::map<std::string, std::string>& notOnDisk) {
  Open(run);
  if (broken_) return EIO;
  bool created = false;
  if (!exists_) {
    OpenedFile opened = OpenDoorFile(kPath, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (!opened.ok()) {
      SayFailed(run, "not made (" + opened.Why() + ")");
      broken_ = true;
      return opened.err != 0 ? opened.err : EIO;
    }
    fd_ = std::move(opened.fd);
    exists_ = created = true;
  }
  // A run of more than the ring holds keeps its last entries.
  if (entries.size() > dupes::kCapacity) entries = entries.last(dupes::kCapacity);
  dupes::Header next = header_;
  ++next.sequence;
  std::vector<uint8_t> bytes;
  for (size_t done = 0; done < entries.size();) {
    const uint64_t slot = (next.written + done) % dupes::kCapacity;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(entries.size() - done, dupes::kCapacity - slot));
    bytes.resize(n * dupes::kEntryLength);
    for (size_t i = 0; i < n; ++i) PutU64(bytes.data() + i * dupes::kEntryLength, entries[done + i]);
    const uint64_t offset = dupes::EntryOffset(next.written + done);
    if (int err = run.disk.WriteAt(fd_.get(), kPath, offset, bytes.data(), bytes.size())) {
      SayFailed(run, std::string("not written (") + std::strerror(err) + ")");
      return err;
    }
    done += n;
  }
  next.written += entries.size();
  next.live = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{next.live} + entries.size(), dupes::kCapacity));
  next.checkCount = static_cast<uint32_t>(entries.size());
  next.check = dupes::CheckOf(next.key, entries);
  next.pendingCount = static_cast<uint32_t>(pending.size());
  next.pendingCheck = dupes::CheckOf(next.key, pending);
  if (advanceLengths) {
    for (size_t i = 0; i < std::size(standing_); ++i) {
      if (standing_[i].read && notOnDisk.count(standing_[i].path) == 0) LengthField(next, i) = LengthOf(standing_[i].path);
    }
  }
  int err = 0;
  if (!pending.empty()) {
    bytes.resize(pending.size() * dupes::kEntryLength);
    for (size_t i = 0; i < pending.size(); ++i) PutU64(bytes.data() + i * dupes::kEntryLength, pending[i]);
    err = run.disk.WriteAt(fd_.get(), kPath, dupes::PendingOffset(next.sequence), bytes.data(), bytes.size());
  }
  const auto header = dupes::EncodeHeader(next);
  if (err == 0) {
    err = run.disk.WriteAt(fd_.get(), kPath, dupes::HeaderOffset(next.sequence), header.data(), header.size());
  }
  // Its bytes and its length: what a header says is found by them alone,
  // so its times need no journal commit of their own (a year's store is
  // written in place). A new store's name on disk too.
  if (err == 0) err = run.disk.SyncFileData(kPath);
  if (err == 0 && created) err = run.disk.SyncDirectory(".");
  if (err != 0) {
    SayFailed(run, std::string("not written (") + std::strerror(err) + ")");
    return err;
  }
  pending_.assign(pending.begin(), pending.end());
  header_ = std::move(next);
  return 0;
}

}  // namespace gate::rx

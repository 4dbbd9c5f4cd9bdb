#include "inbound/once/dupe_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "common/door_file.h"
#include "common/fd_io.h"
#include "common/le.h"
#include "inbound/packets/packet_read.h"
#include "common/regular_file.h"
#include "inbound/once/xxh64.h"

namespace gate::rx {

namespace {

const std::string kPath(dupes::kFileName);
// A new store before it has its name.
const std::string kNewPath = kPath + ".new";
const std::string kAppendingPath(dupes::kAppendingFileName);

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

// A read of the store, as what it came to: the step "read", the store.
Status ReadStoreAt(int fd, uint64_t offset, void* data, size_t size, size_t& got) {
  return Status::FromErrno(PreadFull(fd, offset, data, size, got), "read", kPath);
}

// What a store found broken earlier in the run gives every later write:
// it was said when it was found.
Status Broken() { return Status::Failed(kDeviceIoError, "write", kPath, "the store is broken"); }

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
  if (header_.version != dupes::kVersion) Convert(run);
  SettlePending(run);
  RemoveStagedLeftovers(run);
}

uint64_t DupeStore::OpenAndGetKey(RxRun& run) {
  Open(run);
  return header_.key;
}

void DupeStore::SayFailed(RxRun& run, const std::string& what, const Status& failed, const std::string& about) {
  run.somethingNotHandled = true;
  if (saidFailed_) return;
  saidFailed_ = true;
  const std::string why = (about.empty() ? "" : about + ": ") + failed.Words();
  const std::string line = "Dupe store " + kPath + " " + what + " (" + why + "): what comes back may be tossed again";
  ShowPacketNote(run, line);
  run.log.Warning(line);
}

void DupeStore::SayDamaged(RxRun& run, const std::string& what) {
  run.somethingNotHandled = true;
  if (saidDamaged_) return;
  saidDamaged_ = true;
  const std::string line = "Dupe store " + kPath + " " + what;
  ShowPacketNote(run, line);
  run.log.Warning(line + ": messages tossed before may come again until it has refilled");
}

void DupeStore::ReadHeader(RxRun& run) {
  OpenedFile opened = OpenDoorFile(kPath, O_RDWR);
  if (!opened.ok()) {
    struct stat st {};
    if (opened.err != ENOENT) {
      broken_ = true;
      SayFailed(run, "not read", opened.ToStatus(kPath));
    } else if (lstat(kAppendingPath.c_str(), &st) == 0) {
      // Its appending list is made with it: the store was here.
      SayDamaged(run, "is gone: made anew");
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
    if (Status read = ReadStoreAt(fd_.get(), dupes::HeaderOffset(slot), bytes, sizeof bytes, got); !read.ok()) {
      broken_ = true;
      SayFailed(run, "not read", read);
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
      claimAnyStanding_ = header_.version == dupes::kFirstVersion;
      return;
    }
  }
  // No header whole: emptied, cut short, written over or another file (a
  // new store gets its name only once it is whole).
  if (slots[0] || slots[1]) {
    SayDamaged(run, "is cut short or damaged: made anew");
  } else if (LengthOf(kPath) == 0) {
    SayDamaged(run, "is empty: made anew");
  } else {
    SayDamaged(run, "is damaged: made anew");
  }
  header_ = {};
  header_.key = NewKey();
}

void DupeStore::Convert(RxRun& run) {
  dupes::Header& h = header_;
  // Made by an earlier rxgate: its ring lies where this one's does.
  if (h.live > dupes::kMostLive) h.live = dupes::kMostLive;
  h.checkCount = std::min(h.checkCount, h.live);
  uint64_t sum = 0;
  if (Status read = HeldSum(h.written - h.live, h.live, sum); !read.ok()) {
    broken_ = true;
    SayFailed(run, "not read", read);
    return;
  }
  if (h.version == dupes::kFirstVersion) {
    const uint64_t ringEnd = h.live == 0 ? 0 : dupes::EntryOffset(h.written - 1) + dupes::kEntryLength;
    const bool wraps = h.live > 0 && (h.written - h.live) % dupes::kCapacity > (h.written - 1) % dupes::kCapacity;
    if (LengthOf(kPath) < (wraps ? dupes::kPendingOffset : ringEnd)) SayDamaged(run, "is cut short");
  } else if (sum != h.held) {
    SayDamaged(run, "is damaged or cut short: its check does not hold");
  }
  h.held = sum;
  h.heldChecked = h.sequence + 1;
  // The net messages it was naming stay listed, to be settled next.
  if (LayNewBase(run).ok()) run.log.Detail("dupe store " + kPath + " converted to this version's layout");
}

Status DupeStore::LayNewBase(RxRun& run) {
  // From the base read and the entries after it, when this run holds the
  // base the header names; else from every entry that counts.
  const bool onto = entriesRead_ && baseCount_ == header_.baseCount && baseCount_ > 0;
  const uint64_t first = onto ? std::max(header_.baseEnd, header_.written - header_.live) : header_.written - header_.live;
  std::vector<uint64_t> ids;
  ids.reserve(static_cast<size_t>(header_.written - first));
  const auto keep = [&](std::span<const uint64_t> slice) { ids.insert(ids.end(), slice.begin(), slice.end()); };
  if (Status read = ReadEntrySlices(first, header_.written - first, keep); !read.ok()) {
    SayFailed(run, "not read", read);
    return read;
  }
  std::vector<uint8_t> bytes = onto ? dupes::LayBaseOnto(Base(), baseCount_, header_.baseEnd, header_.written,
                                                         header_.live, first, ids)
                                    : dupes::LayBase(first, ids);
  const LaidBase base{.which = 1 - header_.base,
                      .count = static_cast<uint32_t>((bytes.size() - dupes::kDirectoryLength) / dupes::kEntryLength),
                      .check = dupes::CheckOfBase(header_.key, bytes)};
  // On disk before a header names it: the base a header names is whole.
  Status laid = run.disk.WriteAt(fd_.get(), kPath, dupes::BaseOffset(base.which), bytes.data(), bytes.size());
  if (laid.ok()) laid = run.disk.SyncFdData(fd_.get(), kPath);
  if (!laid.ok()) {
    SayFailed(run, "not written", laid);
    return laid;
  }
  const std::vector<uint64_t> pending = pending_;
  if (Status named = Commit(run, {.pending = pending, .base = &base}); !named.ok()) return named;
  // The lookups of the rest of the run use it once it is read.
  if (entriesRead_) {
    base_.reset();  // before its copy is made: a base at a time
    base_.reset(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), base_.get());
    baseLength_ = bytes.size();
    baseCount_ = base.count;
  }
  for (uint64_t id : writtenOutsideBase_) tossed_.Erase(id);
  writtenOutsideBase_.clear();
  return Status();
}

Status DupeStore::ReadEntrySlices(uint64_t first, uint64_t count, const FixedIdentities::Slices& take) {
  return ReadRingSlices(dupes::kRingOffset, first, count, take);
}

Status DupeStore::ReadRingSlices(uint64_t base, uint64_t first, uint64_t count, const FixedIdentities::Slices& take) {
  // One buffer for every slice: a year's entries are 32 of them.
  std::vector<uint64_t> slice(static_cast<size_t>(std::min(count, kEntriesPerRead)));
  for (uint64_t done = 0; done < count;) {
    // Up to the end of the ring, where the entries go on from its start.
    const uint64_t ringSlot = (first + done) % dupes::kCapacity;
    const auto n = static_cast<size_t>(std::min({count - done, dupes::kCapacity - ringSlot, kEntriesPerRead}));
    auto* bytes = reinterpret_cast<uint8_t*>(slice.data());
    size_t got = 0;
    if (Status read = ReadStoreAt(fd_.get(), base + ringSlot * dupes::kEntryLength, bytes, n * dupes::kEntryLength, got);
        !read.ok()) {
      return read;
    }
    // What the file does not hold (never written) reads as no entry.
    std::memset(bytes + got, 0, n * dupes::kEntryLength - got);
    for (size_t i = 0; i < n; ++i) slice[i] = GetU64(bytes + i * dupes::kEntryLength);
    take(std::span(slice).first(n));
    done += n;
  }
  return Status();
}

Status DupeStore::HeldSum(uint64_t first, uint64_t count, uint64_t& sum) {
  sum = 0;
  const uint64_t key = header_.key;
  return ReadEntrySlices(first, count, [&](std::span<const uint64_t> slice) {
    for (uint64_t id : slice) sum += dupes::HeldOf(key, id);
  });
}

bool DupeStore::ReadValues(uint64_t offset, size_t count, std::vector<uint64_t>& values) {
  std::vector<uint8_t> bytes(count * dupes::kEntryLength);
  size_t got = 0;
  if (PreadFull(fd_.get(), offset, bytes.data(), bytes.size(), got) != 0 || got != bytes.size()) return false;
  values.resize(count);
  for (size_t i = 0; i < count; ++i) values[i] = GetU64(bytes.data() + i * dupes::kEntryLength);
  return true;
}

bool DupeStore::Whole(const dupes::Header& header) {
  std::vector<uint64_t> entries;
  entries.reserve(header.checkCount);
  const auto keep = [&](std::span<const uint64_t> slice) { entries.insert(entries.end(), slice.begin(), slice.end()); };
  if (!ReadEntrySlices(header.written - header.checkCount, header.checkCount, keep).ok()) return false;
  if (header.version == dupes::kFirstVersion) {
    if (dupes::CheckOf(header.key, entries) != header.check) return false;
  } else {
    std::vector<uint64_t> texts;
    texts.reserve(header.checkCount);
    const auto keepText = [&](std::span<const uint64_t> slice) { texts.insert(texts.end(), slice.begin(), slice.end()); };
    if (!ReadRingSlices(dupes::kTextOffset, header.written - header.checkCount, header.checkCount, keepText).ok() ||
        dupes::CheckOf(header.key, entries, texts) != header.check) {
      return false;
    }
  }
  std::vector<uint64_t> pending;
  if (!ReadValues(dupes::PendingOffset(header.sequence), header.pendingCount, pending) ||
      dupes::CheckOf(header.key, pending) != header.pendingCheck) {
    return false;
  }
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
    if (Status synced = run.disk.SyncDirectory("."); !synced.ok()) {
      SayFailed(run, "not written", synced, "the door directory not synced");
      return;
    }
  }
  // What their senders wrote is not known here: their texts stay 0.
  const std::vector<uint64_t> texts(kept.size(), 0);
  (void)Write(run, kept, texts, {}, false);  // said when it fails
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

void DupeStore::ReadBase(RxRun& run) {
  baseCount_ = header_.baseCount;
  if (baseCount_ == 0) return;
  // Not set to zero first: every byte is read.
  baseLength_ = dupes::kDirectoryLength + uint64_t{baseCount_} * dupes::kEntryLength;
  base_.reset(new uint8_t[baseLength_]);
  size_t got = 0;
  if (Status read = ReadStoreAt(fd_.get(), dupes::BaseOffset(header_.base), base_.get(), baseLength_, got);
      !read.ok()) {
    baseLength_ = 0;
    baseCount_ = 0;
    SayFailed(run, "not read", read);
    return;
  }
  if (got == baseLength_ && dupes::BaseFits(Base(), baseCount_) &&
      dupes::CheckOfBase(header_.key, Base()) == header_.baseCheck) {
    return;
  }
  // Written over or cut short since: laid anew from the ring.
  SayDamaged(run, "is damaged or cut short: its check does not hold");
  baseLength_ = 0;
  baseCount_ = 0;
  (void)LayNewBase(run);  // said when it fails
}

void DupeStore::ReadEntries(RxRun& run) {
  entriesRead_ = true;
  if (!fd_) return;
  ReadBase(run);
  // The tail kept: the entries the base does not hold; and, now and then,
  // the held sum over every entry that counts.
  const bool checkHeld = header_.sequence >= header_.heldChecked + dupes::kHeldCheckEvery;
  tailFirst_ = std::max(header_.baseEnd, header_.written - header_.live);
  const uint64_t first = checkHeld ? header_.written - header_.live : tailFirst_;
  std::vector<uint64_t> tail;
  tail.reserve(static_cast<size_t>(header_.written - tailFirst_));
  uint64_t sum = 0;
  uint64_t n = first;
  const uint64_t key = header_.key;
  const Status read = ReadEntrySlices(first, header_.written - first, [&](std::span<const uint64_t> slice) {
    for (uint64_t id : slice) {
      sum += dupes::HeldOf(key, id);
      if (n++ >= tailFirst_) tail.push_back(id);
    }
  });
  if (!read.ok()) {
    SayFailed(run, "not read", read);
    return;
  }
  tail_.Assign(tail);
  if (!checkHeld) return;
  header_.heldChecked = header_.sequence;
  if (sum != header_.held) {
    // Bytes written over, or the file cut short: what it still holds is
    // used, and it is said once: the header takes the sum as it is now.
    SayDamaged(run, "is damaged or cut short: its check does not hold");
    header_.held = sum;
    (void)Commit(run, {});  // said when it fails
  }
}

std::optional<uint64_t> DupeStore::BaseNumberOf(uint64_t id) {
  if (baseCount_ == 0 || header_.written == 0) return std::nullopt;
  std::optional<uint64_t> found;
  dupes::ForEachBaseSlot(Base(), baseCount_, id, [&](uint64_t slot) {
    // The entry there now, if it still counts, and only if it is id.
    // (A slot not written yet, which only a damaged base names, has no
    // number below written.)
    const uint64_t n = dupes::NumberAt(header_.written, slot);
    if (n >= header_.written || n < header_.written - header_.live || (found && *found >= n)) return;
    std::vector<uint64_t> entry;
    if (ReadValues(dupes::EntryOffset(n), 1, entry) && entry[0] == id) found = n;
  });
  return found;
}

std::optional<uint64_t> DupeStore::OpenAndLookUp(RxRun& run, uint64_t id, bool withText) {
  Open(run);
  if (!entriesRead_) ReadEntries(run);
  if (std::optional<uint64_t> text = tossed_.ValueOf(id)) return text;
  std::optional<uint64_t> n;
  if (const std::optional<uint32_t> position = tail_.PositionOf(id)) {
    n = tailFirst_ + *position;
  } else {
    n = BaseNumberOf(id);
  }
  if (!n) return std::nullopt;
  if (!withText) return 0;
  // Its text, unless this run's entries have been written over its slot.
  std::vector<uint64_t> text;
  if (header_.written >= *n + dupes::kCapacity || !ReadValues(dupes::TextOffset(*n), 1, text)) return 0;
  return text[0];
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
    (void)Commit(run, {});  // said when it fails
    return;
  }
  const size_t recordLength = RowOf(kind).record->length;
  const uint64_t end = LengthOf(path) / recordLength * recordLength;
  uint64_t start = committed / recordLength * recordLength;
  if (end <= start) return;
  // Only what a run that did not end listed before appending it: the
  // door's own records beyond the length are the door's.
  std::vector<uint64_t> listed;
  if (!claimAnyStanding_) {
    ReadAppending();
    if (listedAtOpen_.empty()) return;
    listed = listedAtOpen_;
    std::sort(listed.begin(), listed.end());
  }
  // As many as the store holds at most: the last ones.
  start = std::max(start, end - std::min<uint64_t>(end, uint64_t{dupes::kCapacity} * recordLength));
  OpenedFile file = OpenRegularFile(path, O_RDONLY);
  if (!file.ok()) return;
  std::vector<uint8_t> bytes(65536 / recordLength * recordLength);
  const uint64_t key = header_.key;
  std::vector<uint64_t> records;
  for (uint64_t at = start; at < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes.size(), end - at));
    size_t got = 0;
    if (PreadFull(file.fd.get(), at, bytes.data(), want, got) != 0 || got < recordLength) break;
    for (size_t i = 0; i + recordLength <= got; i += recordLength) {
      records.push_back(dupes::RecordValue(key, std::span(bytes).subspan(i, recordLength)));
    }
    at += got / recordLength * recordLength;
  }
  std::sort(records.begin(), records.end());
  if (claimAnyStanding_) {
    standing.records = std::move(records);
  } else {
    // Each listed value claims one record of its bytes at most.
    std::set_intersection(records.begin(), records.end(), listed.begin(), listed.end(),
                          std::back_inserter(standing.records));
  }
  standing.claimed.assign(standing.records.size(), false);
  standing.unclaimed = standing.records.size();
}

bool DupeStore::ClaimStanding(RxRun& run, WorkDirectory& directory, ItemKind kind,
                              std::span<const uint8_t> record) {
  Open(run);
  Standing& standing = standing_[StandingIndex(kind)];
  if (!standing.read) ReadStanding(run, directory, kind);
  if (standing.unclaimed == 0) return false;
  const uint64_t value = dupes::RecordValue(header_.key, record);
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

uint64_t DupeStore::ValueOf(RxRun& run, std::span<const uint8_t> record) {
  return dupes::RecordValue(OpenAndGetKey(run), record);
}

Status DupeStore::OpenAppending(RxRun& run, bool create) {
  // Made only where none is (one a run that did not end left is emptied
  // when a new store is made: its items are of another key).
  OpenedFile opened = create ? OpenDoorFile(kAppendingPath, O_RDWR | O_CREAT | O_TRUNC, 0666)
                             : OpenDoorFile(kAppendingPath, O_RDWR);
  const Status status = opened.ToStatus(kAppendingPath);
  if (!opened.ok()) {
    if (!create && opened.err == ENOENT && opened.notRegular.empty()) {
      return Status::FromErrno(ENOENT, "open", kAppendingPath);
    }
    SayFailed(run, "not written", status, kAppendingPath);
    return status;
  }
  appendingFd_ = std::move(opened.fd);
  return status;
}

void DupeStore::ReadAppending() {
  if (appendingRead_) return;
  appendingRead_ = true;
  OpenedFile file = OpenRegularFile(kAppendingPath, O_RDONLY);
  if (!file.ok()) return;
  // Read in slices: only the items of the epoch count, and they come first.
  std::vector<uint8_t> bytes(4096 * dupes::kAppendingLength);
  for (uint64_t at = 0;;) {
    size_t got = 0;
    if (PreadFull(file.fd.get(), at, bytes.data(), bytes.size(), got) != 0) break;
    const size_t whole = got / dupes::kAppendingLength;
    const std::vector<uint64_t> more = dupes::DecodeAppendingFrom(header_.key, header_.appendingEpoch,
                                                                  listedAtOpen_.size(), std::span(bytes).first(got));
    listedAtOpen_.insert(listedAtOpen_.end(), more.begin(), more.end());
    if (more.size() < whole || got < bytes.size()) break;
    at += got;
  }
  appendingNext_ = listedAtOpen_.size();
}

bool DupeStore::LeftNothingToClaim(RxRun& run) {
  Open(run);
  if (broken_) return false;
  ReadAppending();
  if (claimAnyStanding_ || !listedAtOpen_.empty()) return false;
  for (const Standing& standing : standing_) {
    if (standing.unclaimed > 0) return false;
  }
  return true;
}

Status DupeStore::WillAppend(RxRun& run, std::span<const uint64_t> values) {
  Open(run);
  if (broken_) return Broken();
  if (values.empty()) return {};
  ReadAppending();
  bool created = false;
  if (!appendingFd_) {
    if (Status opened = OpenAppending(run, false); !opened.ok()) {
      if (opened.err() != ENOENT) return opened;
      if (Status made = OpenAppending(run, true); !made.ok()) return made;
      created = true;
    }
  }
  std::vector<uint8_t> bytes(values.size() * dupes::kAppendingLength);
  for (size_t i = 0; i < values.size(); ++i) {
    uint8_t* p = bytes.data() + i * dupes::kAppendingLength;
    PutU64(p, values[i]);
    PutU64(p + 8, dupes::AppendingTag(header_.key, header_.appendingEpoch, appendingNext_ + i, values[i]));
  }
  Status listed = run.disk.WriteAt(appendingFd_.get(), kAppendingPath, appendingNext_ * dupes::kAppendingLength,
                                   bytes.data(), bytes.size());
  if (listed.ok()) listed = run.disk.SyncFdData(appendingFd_.get(), kAppendingPath);
  if (listed.ok() && created) listed = run.disk.SyncDirectory(".");
  if (!listed.ok()) {
    SayFailed(run, "not written", listed, kAppendingPath);
    return listed;
  }
  appendingNext_ += values.size();
  return {};
}

Status DupeStore::Write(RxRun& run, std::span<const uint64_t> entries, std::span<const uint64_t> texts,
                        std::span<const uint64_t> pending, bool advanceLengths,
                        const std::map<std::string, std::string>& notOnDisk) {
  Open(run);
  if (broken_) return Broken();
  // A run of more than the store counts keeps its last entries.
  if (entries.size() > dupes::kMostLive) {
    entries = entries.last(dupes::kMostLive);
    texts = texts.last(dupes::kMostLive);
  }
  // A header adds kMostAdded at most: the last one the rest.
  while (entries.size() > dupes::kMostAdded) {
    if (Status laid = LayBaseFor(run, dupes::kMostAdded); !laid.ok()) return laid;
    if (Status added = Commit(run, {.entries = entries.first(dupes::kMostAdded), .texts = texts.first(dupes::kMostAdded)});
        !added.ok()) {
      return added;
    }
    entries = entries.subspan(dupes::kMostAdded);
    texts = texts.subspan(dupes::kMostAdded);
  }
  if (Status laid = LayBaseFor(run, entries.size()); !laid.ok()) return laid;
  return Commit(run, {.entries = entries,
                      .texts = texts,
                      .pending = pending,
                      .advanceLengths = advanceLengths,
                      .notOnDisk = &notOnDisk});
}

Status DupeStore::LayBaseFor(RxRun& run, size_t adding) {
  // A store made in this run has no base yet: its first write makes it.
  if (!exists_ || header_.written - header_.baseEnd + adding <= dupes::kMostTail) return Status();
  return LayNewBase(run);
}

Status DupeStore::Commit(RxRun& run, const Change& change) {
  // Said when it could not be opened or made.
  if (broken_) return Status::FromErrno(EIO, "open", kPath);
  const bool created = !exists_;
  if (created) {
    if (Status made = MakeNewStore(run); !made.ok()) return made;
  }
  const std::string& path = created ? kNewPath : kPath;
  dupes::Header next = header_;
  next.version = dupes::kVersion;
  ++next.sequence;
  if (Status counted = LetUncountedGo(run, next, change.entries.size()); !counted.ok()) return counted;
  Status written = WriteAdded(run, path, next, change);
  CountAdded(next, change);
  const bool newEpoch = change.advanceLengths && AdvanceLengths(next, *change.notOnDisk);
  if (written.ok()) written = WriteHeader(run, path, next, created);
  if (!written.ok()) {
    if (created && !exists_) {
      fd_.reset();
      unlink(kNewPath.c_str());
    }
    SayFailed(run, "not written", written);
    return written;
  }
  pending_.assign(change.pending.begin(), change.pending.end());
  writtenOutsideBase_.insert(writtenOutsideBase_.end(), change.entries.begin(), change.entries.end());
  header_ = std::move(next);
  if (newEpoch) {
    appendingNext_ = 0;
    claimAnyStanding_ = false;
  }
  return Status();
}

Status DupeStore::MakeNewStore(RxRun& run) {
  // A new store is written whole under another name and then given its
  // own: a store under its name always has a whole header, so one without
  // is damaged.
  unlink(kNewPath.c_str());  // left by a run that did not end
  OpenedFile opened = OpenDoorFile(kNewPath, O_RDWR | O_CREAT | O_EXCL, 0666);
  const Status status = opened.ToStatus(kNewPath);
  if (!opened.ok()) {
    SayFailed(run, "not made", status);
    broken_ = true;
    return status;
  }
  fd_ = std::move(opened.fd);
  return status;
}

Status DupeStore::LetUncountedGo(RxRun& run, dupes::Header& next, size_t adding) {
  // The oldest entries that no longer count leave the held sum.
  const uint64_t counted = uint64_t{next.live} + adding;
  if (counted <= dupes::kMostLive) return Status();
  uint64_t gone = 0;
  if (Status read = HeldSum(next.written - next.live, counted - dupes::kMostLive, gone); !read.ok()) {
    SayFailed(run, "not read", read);
    return read;
  }
  next.held -= gone;
  return Status();
}

Status DupeStore::WriteRing(RxRun& run, const std::string& path, uint64_t first, std::span<const uint64_t> values,
                         uint64_t (*offsetOf)(uint64_t)) {
  std::vector<uint8_t> bytes;
  for (size_t done = 0; done < values.size();) {
    // Up to the end of the ring, where the values go on from its start.
    const uint64_t slot = (first + done) % dupes::kCapacity;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(values.size() - done, dupes::kCapacity - slot));
    bytes.resize(n * dupes::kEntryLength);
    for (size_t i = 0; i < n; ++i) PutU64(bytes.data() + i * dupes::kEntryLength, values[done + i]);
    if (Status written = run.disk.WriteAt(fd_.get(), path, offsetOf(first + done), bytes.data(), bytes.size());
        !written.ok()) {
      return written;
    }
    done += n;
  }
  return Status();
}

Status DupeStore::WriteAdded(RxRun& run, const std::string& path, const dupes::Header& next, const Change& change) {
  if (Status written = WriteRing(run, path, next.written, change.entries, dupes::EntryOffset); !written.ok()) {
    return written;
  }
  // Texts that are all 0 (messages without a MSGID) need no bytes where
  // the file has none yet: a hole reads as 0.
  const bool anyText = std::any_of(change.texts.begin(), change.texts.end(), [](uint64_t t) { return t != 0; });
  if (anyText || LengthOf(path) > dupes::kTextOffset) {
    if (Status written = WriteRing(run, path, next.written, change.texts, dupes::TextOffset); !written.ok()) {
      return written;
    }
  }
  if (change.pending.empty()) return Status();
  std::vector<uint8_t> bytes(change.pending.size() * dupes::kEntryLength);
  for (size_t i = 0; i < change.pending.size(); ++i) PutU64(bytes.data() + i * dupes::kEntryLength, change.pending[i]);
  return run.disk.WriteAt(fd_.get(), path, dupes::PendingOffset(next.sequence), bytes.data(), bytes.size());
}

void DupeStore::CountAdded(dupes::Header& next, const Change& change) {
  const std::span<const uint64_t> entries = change.entries;
  const uint64_t counted = uint64_t{next.live} + entries.size();
  for (uint64_t id : entries) next.held += dupes::HeldOf(next.key, id);
  next.written += entries.size();
  next.live = static_cast<uint32_t>(std::min<uint64_t>(counted, dupes::kMostLive));
  next.checkCount = static_cast<uint32_t>(entries.size());
  next.check = dupes::CheckOf(next.key, entries, change.texts);
  next.pendingCount = static_cast<uint32_t>(change.pending.size());
  next.pendingCheck = dupes::CheckOf(next.key, change.pending);
  if (change.base != nullptr) {
    next.base = change.base->which;
    next.baseCount = change.base->count;
    next.baseEnd = next.written;
    next.baseCheck = change.base->check;
  }
}

bool DupeStore::AdvanceLengths(dupes::Header& next, const std::map<std::string, std::string>& notOnDisk) {
  bool all = true;
  for (size_t i = 0; i < std::size(standing_); ++i) {
    if (!standing_[i].read) continue;
    if (notOnDisk.count(standing_[i].path) == 0) {
      LengthField(next, i) = LengthOf(standing_[i].path);
    } else {
      all = false;
    }
  }
  // Every record listed now lies below a length, unless a door file is
  // not on disk: its records stay listed.
  if (all) next.appendingEpoch = next.sequence;
  return all;
}

Status DupeStore::WriteHeader(RxRun& run, const std::string& path, const dupes::Header& next, bool created) {
  const auto header = dupes::EncodeHeader(next);
  if (Status written = run.disk.WriteAt(fd_.get(), path, dupes::HeaderOffset(next.sequence), header.data(), header.size());
      !written.ok()) {
    return written;
  }
  // Its bytes and its length: what a header says is found by them alone,
  // so its times need no journal commit of their own (a year's store is
  // written in place). A new store's name on disk too.
  if (Status synced = run.disk.SyncFdData(fd_.get(), path); !synced.ok()) return synced;
  if (!created) return Status();
  // Its appending list is made with it, its name synced with the store's.
  if (Status made = OpenAppending(run, true); !made.ok()) return made;
  if (Status renamed = run.disk.Rename(kNewPath, kPath); !renamed.ok()) return renamed;
  exists_ = true;
  return run.disk.SyncDirectory(".");
}

}  // namespace gate::rx

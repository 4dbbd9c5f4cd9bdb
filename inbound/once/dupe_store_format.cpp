/*
 * Turns a dupe store's headers, bases and appending list into bytes and back, and computes the
 * hashes that show them whole; it opens no file and keeps no state between calls. A header is
 * decoded first, since its key seeds the other checks and its counts say how much they cover. A
 * base is laid from identities alone, or by merging new ones into an older base. An older base
 * must pass BaseFits before its directory is followed.
 */
#include "inbound/once/dupe_store_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/le.h"
#include "inbound/once/xxh64.h"

namespace gate::rx::dupes {

namespace {

constexpr std::string_view kStagedPrefix = ".rxgate.pep.";
constexpr size_t kStagedDigits = 16;

// Seeded with 0 and ending where the sum begins, so it can be checked before the header's key is
// known.
uint64_t SumOf(std::span<const uint8_t> bytes, size_t sumAt) { return Xxh64Of(0, bytes.first(sumAt)); }

std::vector<uint8_t> Laid(std::span<const uint64_t> values) {
  std::vector<uint8_t> bytes(values.size() * kEntryLength);
  for (size_t i = 0; i < values.size(); ++i) PutU64(bytes.data() + i * kEntryLength, values[i]);
  return bytes;
}

}  // namespace

// The sum goes in last because it covers every byte before it, the unused four at 76 included,
// which the zeroed array keeps at 0. The version written is kVersion whatever header.version says.
std::array<uint8_t, kHeaderLength> EncodeHeader(const Header& header) {
  std::array<uint8_t, kHeaderLength> bytes{};
  uint8_t* p = bytes.data();
  std::memcpy(p + kHdrMagic, kMagic.data(), kMagic.size());
  PutU32(p + kHdrVersion, kVersion);
  PutU32(p + kHdrCapacity, kCapacity);
  PutU64(p + kHdrKey, header.key);
  PutU64(p + kHdrSequence, header.sequence);
  PutU64(p + kHdrWritten, header.written);
  PutU32(p + kHdrLive, header.live);
  PutU32(p + kHdrCheckCount, header.checkCount);
  PutU64(p + kHdrCheck, header.check);
  PutU64(p + kHdrProfileLength, header.profileLength);
  PutU64(p + kHdrAdLength, header.adLength);
  PutU32(p + kHdrPendingCount, header.pendingCount);
  PutU64(p + kHdrPendingCheck, header.pendingCheck);
  PutU64(p + kHdrAppendingEpoch, header.appendingEpoch);
  PutU64(p + kHdrHeld, header.held);
  PutU32(p + kHdrBase, header.base);
  PutU32(p + kHdrBaseCount, header.baseCount);
  PutU64(p + kHdrBaseEnd, header.baseEnd);
  PutU64(p + kHdrBaseCheck, header.baseCheck);
  PutU64(p + kHdrHeldChecked, header.heldChecked);
  PutU64(p + kHdrSum, SumOf(bytes, kHdrSum));
  return bytes;
}

std::optional<Header> DecodeHeader(std::span<const uint8_t> bytes) {
  // 96 bytes reach the end of a first version's sum (88 + 8), so everything read for that version
  // lies inside; the later versions test their greater length below.
  if (bytes.size() < kFirstHeaderLength) return std::nullopt;
  const uint8_t* p = bytes.data();
  if (std::memcmp(p + kHdrMagic, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  if (GetU32(p + kHdrCapacity) != kCapacity) return std::nullopt;
  Header header;
  header.version = GetU32(p + kHdrVersion);
  if (header.version == kVersion || header.version == kSecondVersion) {
    const bool second = header.version == kSecondVersion;
    const size_t sumAt = second ? kSecondHdrSum : kHdrSum;
    // The length is tested before the sum is read: version 2 needs 104 + 8 = 112 bytes, version 3
    // needs 136 + 8 = 144.
    if (bytes.size() < sumAt + 8 || GetU64(p + sumAt) != SumOf(bytes, sumAt)) return std::nullopt;
    header.appendingEpoch = GetU64(p + kHdrAppendingEpoch);
    header.held = GetU64(p + kHdrHeld);
    if (!second) {
      header.base = GetU32(p + kHdrBase);
      header.baseCount = GetU32(p + kHdrBaseCount);
      header.baseEnd = GetU64(p + kHdrBaseEnd);
      header.baseCheck = GetU64(p + kHdrBaseCheck);
      header.heldChecked = GetU64(p + kHdrHeldChecked);
    }
  } else if (header.version == kFirstVersion) {
    if (GetU64(p + kFirstHdrSum) != SumOf(bytes, kFirstHdrSum)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  header.key = GetU64(p + kHdrKey);
  header.sequence = GetU64(p + kHdrSequence);
  header.written = GetU64(p + kHdrWritten);
  header.live = GetU32(p + kHdrLive);
  header.checkCount = GetU32(p + kHdrCheckCount);
  header.check = GetU64(p + kHdrCheck);
  header.profileLength = GetU64(p + kHdrProfileLength);
  header.adLength = GetU64(p + kHdrAdLength);
  header.pendingCount = GetU32(p + kHdrPendingCount);
  header.pendingCheck = GetU64(p + kHdrPendingCheck);
  // Counts that do not fit the ring or the lists are not the store's own.
  // (A first version's live may be the whole ring.)
  const uint32_t mostLive = header.version == kFirstVersion ? kCapacity : kMostLive;
  // With live at most written, written - live cannot wrap below 0. Fields an older version lacks
  // are still 0 here and pass.
  if (header.live > mostLive || header.checkCount > header.live || header.live > header.written ||
      header.pendingCount > kMostPending || header.base > 1 || header.baseCount > kMostLive ||
      header.baseEnd > header.written) {
    return std::nullopt;
  }
  return header;
}

uint64_t CheckOf(uint64_t key, std::span<const uint64_t> values) {
  // Hashed as one run of bytes: a call per entry cost more than the rest
  // of a commit.
  return Xxh64Of(key, Laid(values));
}

uint64_t CheckOf(uint64_t key, std::span<const uint64_t> entries, std::span<const uint64_t> texts) {
  Xxh64 hash(key);
  hash.Update(Laid(entries));
  hash.Update(Laid(texts));
  return hash.Digest();
}

uint64_t HeldOf(uint64_t key, uint64_t entry) {
  // The finalizer of splitmix64: every bit of the entry moves about half
  // the bits of what it adds.
  uint64_t z = entry ^ key;
  // Each step can be undone modulo 2^64, so under one key two different entries never add the same
  // value.
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::vector<uint8_t> LayBase(uint64_t first, std::span<const uint64_t> ids) {
  // Counted by group, summed into where each group starts, then each word
  // placed at its group's cursor.
  const auto group = [](uint64_t id) { return static_cast<size_t>(id >> (64 - kGroupBits)); };
  std::vector<uint32_t> starts(kBaseGroups + 1, 0);
  for (uint64_t id : ids) {
    // Counted one place up, so that the running sum leaves each group's start at its own index:
    // two words in group 0 and three in group 1 give starts 0, 2, 5.
    if (id != 0) ++starts[group(id) + 1];
  }
  for (size_t g = 1; g <= kBaseGroups; ++g) starts[g] += starts[g - 1];
  std::vector<uint8_t> bytes(kDirectoryLength + uint64_t{starts[kBaseGroups]} * kEntryLength);
  // The directory must be written before the words are placed, since placing them moves the starts
  // on.
  for (size_t g = 0; g < kBaseGroups; ++g) PutU32(bytes.data() + g * 4, starts[g]);
  uint8_t* words = bytes.data() + kDirectoryLength;
  for (size_t i = 0; i < ids.size(); ++i) {
    const uint64_t id = ids[i];
    // An id of 0 gets no word but still uses up its number, so the ids after it keep their right
    // slots.
    if (id == 0) continue;
    const uint64_t slot = (first + i) % kCapacity;
    // The slot replaces only the low 18 bits; the top 15, which choose the group, stay as they
    // were.
    PutU64(words + uint64_t{starts[group(id)]++} * kEntryLength, (id & ~kSlotMask) | slot);
  }
  return bytes;
}

// The base must fit count: its groups then do not overlap, so the words kept cannot outgrow the
// buffer, sized as if all were kept.
std::vector<uint8_t> LayBaseOnto(std::span<const uint8_t> base, uint32_t count, uint64_t baseEnd, uint64_t written,
                                 uint32_t live, uint64_t first, std::span<const uint64_t> ids) {
  // The new entries laid on their own, then each group's words that still
  // count followed by the group's new ones: one pass over the base.
  const std::vector<uint8_t> added = LayBase(first, ids);
  const uint32_t addedCount = static_cast<uint32_t>((added.size() - kDirectoryLength) / kEntryLength);
  std::vector<uint8_t> bytes(kDirectoryLength + (uint64_t{count} + addedCount) * kEntryLength);
  const uint8_t* oldWords = base.data() + kDirectoryLength;
  const uint8_t* addedWords = added.data() + kDirectoryLength;
  uint8_t* words = bytes.data() + kDirectoryLength;
  uint64_t at = 0;
  for (uint32_t g = 0; g < kBaseGroups; ++g) {
    PutU32(bytes.data() + g * 4, static_cast<uint32_t>(at));
    const uint32_t end = g + 1 == kBaseGroups ? count : BaseStart(base, g + 1);
    for (uint32_t i = BaseStart(base, g); i < end; ++i) {
      const uint64_t word = GetU64(oldWords + uint64_t{i} * kEntryLength);
      const uint64_t n = NumberAt(written, word & kSlotMask);
      // A number not below baseEnd means the slot was written over since the base was laid. With
      // written 262150, slot 3 now holds entry 262147, so a base ending at 262144 loses its word
      // for entry 3. The second test drops entries too old to count, adding live rather than
      // subtracting it so that nothing wraps.
      if (n < baseEnd && n + live >= written) PutU64(words + at++ * kEntryLength, word);
    }
    const uint32_t addedEnd = g + 1 == kBaseGroups ? addedCount : BaseStart(added, g + 1);
    const uint32_t addedStart = BaseStart(added, g);
    std::copy(addedWords + uint64_t{addedStart} * kEntryLength, addedWords + uint64_t{addedEnd} * kEntryLength,
              words + at * kEntryLength);
    at += addedEnd - addedStart;
  }
  // Cut to the words kept, because the count is taken from the length and leftover zeros would
  // pass for words.
  bytes.resize(kDirectoryLength + at * kEntryLength);
  return bytes;
}

uint64_t CheckOfBase(uint64_t key, std::span<const uint8_t> base) { return Xxh64Of(key, base); }

bool BaseFits(std::span<const uint8_t> base, uint32_t count) {
  // Tested first, so that the directory reads below stay within the bytes.
  if (base.size() != kDirectoryLength + uint64_t{count} * kEntryLength) return false;
  uint32_t before = 0;
  for (uint32_t g = 0; g < kBaseGroups; ++g) {
    const uint32_t start = BaseStart(base, g);
    // Equal starts are allowed, as an empty group has them: with count 5, starts 0, 2, 2, 5 fit
    // and 0, 3, 2 do not.
    if (start < before || start > count) return false;
    before = start;
  }
  return true;
}

uint64_t RecordValue(uint64_t key, std::span<const uint8_t> record) { return Xxh64Of(key, record); }

uint64_t AppendingTag(uint64_t key, uint64_t epoch, uint64_t index, uint64_t value) {
  uint8_t bytes[24];
  PutU64(bytes, epoch);
  PutU64(bytes + 8, index);
  PutU64(bytes + 16, value);
  return Xxh64Of(key, bytes);
}

std::vector<uint64_t> DecodeAppendingFrom(uint64_t key, uint64_t epoch, uint64_t first, std::span<const uint8_t> bytes) {
  std::vector<uint64_t> values;
  for (size_t at = 0; at + kAppendingLength <= bytes.size(); at += kAppendingLength) {
    const uint64_t value = GetU64(bytes.data() + at);
    // The index is first plus the items accepted so far: with first 3, the second item must carry
    // the tag of index 4. A trailing part of an item is never read, so 40 bytes hold two items at
    // most.
    if (GetU64(bytes.data() + at + 8) != AppendingTag(key, epoch, first + values.size(), value)) break;
    values.push_back(value);
  }
  return values;
}

std::string StagedNetMessageName(uint64_t id) {
  char digits[kStagedDigits + 1];
  // Padded with zeros to 16 digits, so every name has the same length: id 255 ends in
  // 00000000000000ff.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(id));
  return std::string(kStagedPrefix) + digits;
}

bool IsStagedNetMessageName(std::string_view name) {
  // Goes by length and prefix alone: 12 characters of prefix and 16 more.
  return name.size() == kStagedPrefix.size() + kStagedDigits && name.starts_with(kStagedPrefix);
}

}  // namespace gate::rx::dupes

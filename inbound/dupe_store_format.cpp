/*
 * Packs the store's header into fixed little-endian bytes, and reads it back only when magic,
 * version, capacity, sum and counts all hold. The header's own sum is seeded with 0, so it can be
 * tested before the key is known, while CheckOf takes the key as its seed. Nothing here touches
 * the disk: callers pass bytes and get values or names.
 */
#include "dupe_store_format.h"

#include <cstdio>
#include <cstring>

#include "le.h"
#include "xxh64.h"

namespace gate::rx::dupes {

namespace {

constexpr std::string_view kStagedPrefix = ".rxgate.pep.";
constexpr size_t kStagedDigits = 16;

// Stops short of the sum field, so the result is the same before and after the sum is stored;
// bytes must hold at least 88.
uint64_t SumOf(std::span<const uint8_t> bytes) { return Xxh64Of(0, bytes.first(kHdrSum)); }

}  // namespace

std::array<uint8_t, kHeaderLength> EncodeHeader(const Header& header) {
  // Zeroed first because bytes 76 to 79 have no field yet fall under the sum.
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
  PutU64(p + kHdrSum, SumOf(bytes));
  return bytes;
}

std::optional<Header> DecodeHeader(std::span<const uint8_t> bytes) {
  if (bytes.size() < kHeaderLength) return std::nullopt;
  const uint8_t* p = bytes.data();
  if (std::memcmp(p + kHdrMagic, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  if (GetU32(p + kHdrVersion) != kVersion || GetU32(p + kHdrCapacity) != kCapacity) return std::nullopt;
  if (GetU64(p + kHdrSum) != SumOf(bytes)) return std::nullopt;
  Header header;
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
  // Counts that do not fit the ring or the list are not the store's own.
  if (header.live > kCapacity || header.checkCount > header.live || header.live > header.written ||
      header.pendingCount > kMostPending) {
    // With live 5 and written 3, the number of the first live entry, written - live, would wrap
    // around.
    return std::nullopt;
  }
  return header;
}

uint64_t CheckOf(uint64_t key, std::span<const uint64_t> entries) {
  // Hashed as one run of bytes: a call per entry cost more than the rest
  // of a commit.
  std::vector<uint8_t> bytes(entries.size() * kEntryLength);
  // Placed in list order: the same entries in another order give another check.
  for (size_t i = 0; i < entries.size(); ++i) PutU64(bytes.data() + i * kEntryLength, entries[i]);
  return Xxh64Of(key, bytes);
}

std::string StagedNetMessageName(uint64_t id) {
  char digits[kStagedDigits + 1];
  // Id 0x2a gives .rxgate.pep.000000000000002a: the padding keeps each name 28 characters long,
  // which IsStagedNetMessageName relies on.
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(id));
  return std::string(kStagedPrefix) + digits;
}

bool IsStagedNetMessageName(std::string_view name) {
  return name.size() == kStagedPrefix.size() + kStagedDigits && name.starts_with(kStagedPrefix);
}

}  // namespace gate::rx::dupes

// ".rxgate.dupes", rxgate's record of the gateway messages it has tossed,
// in the door directory. Integers little-endian (common/le.h).
//
//   0              header slot 0, kHeaderSlotSize bytes
//   512            header slot 1
//   1024           ring: kCapacity entries of 8 bytes, each the identity of
//                  one tossed message (0 stands for no entry)
//   1024 + 2 MiB   pending list 0, kMostPending entries of 8 bytes
//                  then pending list 1
//
// The file grows as it is written: a store of a few messages is a few
// kilobytes. Entry number n (counted from the first ever written) lies at
// ring slot n % kCapacity: the oldest are written over first. The header of
// sequence s is written into slot s % 2, its pending list into list s % 2,
// so a header cut short by a power cut leaves the one before it whole.
//
// Header, kHeaderLength bytes:
//    0  8 bytes  magic "RXGDUPES"
//    8  u32  version (1)
//   12  u32  capacity (kCapacity)
//   16  u64  key: the seed of every XXH64 value of the store but the
//            header's own sum, chosen at random when the store is made
//   24  u64  sequence: the header with the higher one is the current one
//   32  u64  written: entries ever written; the next gets number written
//   40  u32  live: how many of the last entries before written count
//   44  u32  check count: how many of them this header added
//   48  u64  check: XXH64 of those entries' 8-byte values, in order; a
//            header whose entries did not all reach the disk is not taken
//   56  u64  profile.dat's length when the header was written
//   64  u64  match.ad's length (either kUnknownLength)
//   72  u32  pending count: the entries of its pending list
//   76  u32  0
//   80  u64  pending check: XXH64 of the pending list
//   88  u64  XXH64 (seed 0) of bytes 0..87
//
// A length says that every record below it is known: the door's own, or
// one whose message is in the store. Records beyond it may have been
// appended by a run that did not end.
//
// A pending identity's net message was decoded into the staged file
// StagedNetMessageName(id) (".rxgate.pep.<16 hex digits>") and that file
// synced before the header was written; it is then renamed to its .PEP
// name. With the staged file gone, the net message is in its .PEP.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gate::rx::dupes {

constexpr std::string_view kFileName = ".rxgate.dupes";
constexpr std::string_view kMagic = "RXGDUPES";
constexpr uint32_t kVersion = 1;

// About 700 gateway messages a day for a year.
constexpr uint32_t kCapacity = 262144;
constexpr size_t kEntryLength = 8;
constexpr size_t kHeaderSlotSize = 512;
constexpr size_t kHeaderLength = 96;
constexpr uint64_t kRingOffset = 2 * kHeaderSlotSize;
// Net messages given their names between two headers, at most.
constexpr size_t kMostPending = 4096;
constexpr uint64_t kPendingOffset = kRingOffset + uint64_t{kCapacity} * kEntryLength;
constexpr uint64_t kUnknownLength = ~uint64_t{0};

constexpr size_t kHdrMagic = 0;
constexpr size_t kHdrVersion = 8;
constexpr size_t kHdrCapacity = 12;
constexpr size_t kHdrKey = 16;
constexpr size_t kHdrSequence = 24;
constexpr size_t kHdrWritten = 32;
constexpr size_t kHdrLive = 40;
constexpr size_t kHdrCheckCount = 44;
constexpr size_t kHdrCheck = 48;
constexpr size_t kHdrProfileLength = 56;
constexpr size_t kHdrAdLength = 64;
constexpr size_t kHdrPendingCount = 72;
constexpr size_t kHdrPendingCheck = 80;
constexpr size_t kHdrSum = 88;

struct Header {
  uint64_t key = 0;
  uint64_t sequence = 0;
  uint64_t written = 0;
  uint32_t live = 0;
  uint32_t checkCount = 0;
  uint64_t check = 0;
  uint64_t profileLength = kUnknownLength;
  uint64_t adLength = kUnknownLength;
  uint32_t pendingCount = 0;
  uint64_t pendingCheck = 0;
};

// Where the header of a sequence and its pending list lie.
constexpr uint64_t HeaderOffset(uint64_t sequence) { return (sequence % 2) * kHeaderSlotSize; }
constexpr uint64_t PendingOffset(uint64_t sequence) {
  return kPendingOffset + (sequence % 2) * kMostPending * kEntryLength;
}
// Where entry number n lies.
constexpr uint64_t EntryOffset(uint64_t n) { return kRingOffset + (n % kCapacity) * kEntryLength; }

std::array<uint8_t, kHeaderLength> EncodeHeader(const Header& header);
// The header bytes hold, or nothing when they are not a whole header of
// this layout (never written, cut short, another file).
std::optional<Header> DecodeHeader(std::span<const uint8_t> bytes);

// The check of a run of entries (and of a pending list).
uint64_t CheckOf(uint64_t key, std::span<const uint64_t> entries);

// The name a net message is decoded into before it gets its .PEP name.
std::string StagedNetMessageName(uint64_t id);
// Whether name is one (left, perhaps, by a run that did not end).
bool IsStagedNetMessageName(std::string_view name);

}  // namespace gate::rx::dupes

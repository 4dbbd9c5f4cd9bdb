// ".rxgate.dupes", rxgate's record of the gateway messages it has tossed,
// in the door directory. Integers little-endian (common/le.h).
//
//   0              header slot 0, kHeaderSlotSize bytes
//   512            header slot 1
//   1024           ring: kCapacity entries of 8 bytes, each the identity of
//                  one tossed message (0 stands for no entry)
//   1024 + 2 MiB   pending list 0, kMostPending entries of 8 bytes
//                  then pending list 1
//   kTextOffset    texts: kCapacity values of 8 bytes, the one of ring
//                  slot i what the sender wrote of entry i's message:
//                  XXH64, seeded with the key, of "ITEM" and its "+"
//                  lines as the decoder reads them, each without its "+"
//                  and ended by a CR; 0 when not known, as for a message
//                  without a MSGID, whose identity holds it
//   kBaseOffset    base 0, kBaseLength bytes, then base 1 (see below)
//
// The file grows as it is written: a store of a few messages is a few
// kilobytes, and texts that are all 0 are not written (a hole reads as
// 0). Entry number n (counted from the first ever written) lies at
// ring slot n % kCapacity: the oldest are written over first. At most
// kMostLive of the last entries count, so the kMostAdded slots a header
// writes next hold none that the header before it counts. The header of
// sequence s is written into slot s % 2, its pending list into list s % 2,
// so a header cut short by a power cut leaves the one before it whole.
//
// The base is the lookup of the entries as it lies: what a run reads to
// know whether a message was tossed, without building anything. Its
// directory, kBaseGroups u32s, then its count (the header's) words, each
// u64 the identity of an entry with its low kSlotBits bits replaced by the
// entry's ring slot, grouped by their top kGroupBits bits: group g is the
// words from directory[g] up to directory[g + 1] (the count for the last
// group). A word found says where to look in the ring: the entry there is
// the identity only if the whole identity is there and its number counts.
// The entries numbered from the header's base end on are not in it: a run
// reads them from the ring (at most kMostTail, but after a failed write).
// A base is laid (from the ring, or from the base a run read and the
// entries after it, keeping the words whose slots still hold their entries
// and count) into the one the current header does not name, and synced
// before a header names it; so the base a header names is whole, and one
// written over or cut is told by the base check. A reader takes a base
// only whose count is at most kMostLive and whose directory fits it.
//
// Header, kHeaderLength bytes:
//    0  8 bytes  magic "RXGDUPES"
//    8  u32  version (3; a store of version 1 or 2 is read and converted)
//   12  u32  capacity (kCapacity)
//   16  u64  key: the seed of every XXH64 value of the store but the
//            header's own sum, chosen at random when the store is made
//   24  u64  sequence: the header with the higher one is the current one
//   32  u64  written: entries ever written; the next gets number written
//   40  u32  live: how many of the last entries before written count
//   44  u32  check count: how many of them this header added
//   48  u64  check: CheckOf their identities then their texts, in
//            order; a header whose entries did not all reach the disk is
//            not taken
//   56  u64  profile.dat's length when the header was written
//   64  u64  match.ad's length (either kUnknownLength)
//   72  u32  pending count: the entries of its pending list
//   76  u32  0
//   80  u64  pending check: CheckOf the pending list
//   88  u64  appending epoch: the sequence of the header that last moved
//            the lengths (see ".rxgate.appending" below)
//   96  u64  held: HeldOf the live entries, which finds a ring damaged or
//            cut short since
//  104  u32  base: which of the two the header names (0 or 1)
//  108  u32  base count: the words in it
//  112  u64  base end: the entries numbered below it that counted when
//            the base was laid are in it
//  120  u64  base check: CheckOfBase of its directory and words
//  128  u64  held checked: the sequence of the header the held sum was
//            last found to hold at; a run checks it again (reading the
//            whole ring) only kHeldCheckEvery sequences later, so that a
//            run pays for the entries it reads, not for the whole store
//  136  u64  XXH64 (seed 0) of bytes 0..135
//
// Version 1 had the same fields up to byte 80, then its sum at 88, and no
// texts, epoch or held sum; version 2 had them up to byte 104, its sum
// there, and no base.
//
// A length says that every record below it is known: the door's own, or
// one whose message is in the store. Records beyond it were appended by
// the door, or by a run that did not end: those are the ones the file
// ".rxgate.appending" lists, each listed and synced before it was
// appended. That file is a run of kAppendingLength-byte items, item i at
// i * kAppendingLength:
//    0  u64  RecordValue of the record
//    8  u64  AppendingTag(key, epoch, i, value)
// The items of the header's epoch are those from item 0 on whose tags
// hold; the first that does not ends them (an item of an earlier epoch,
// one cut short, the file's end). A header that moves the lengths starts
// a new epoch, and the list starts again at item 0.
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

#include "common/le.h"

namespace gate::rx::dupes {

constexpr std::string_view kFileName = ".rxgate.dupes";
constexpr std::string_view kMagic = "RXGDUPES";
constexpr uint32_t kVersion = 3;
constexpr uint32_t kFirstVersion = 1;
constexpr uint32_t kSecondVersion = 2;

// About 700 gateway messages a day for a year.
constexpr uint32_t kCapacity = 262144;
// The most entries one header adds, and so the most that count.
constexpr uint32_t kMostAdded = 16384;
constexpr uint32_t kMostLive = kCapacity - kMostAdded;
constexpr size_t kEntryLength = 8;
constexpr size_t kHeaderSlotSize = 512;
constexpr size_t kHeaderLength = 144;
constexpr size_t kFirstHeaderLength = 96;
constexpr size_t kSecondHeaderLength = 112;
constexpr uint64_t kRingOffset = 2 * kHeaderSlotSize;
// Net messages given their names between two headers, at most.
constexpr size_t kMostPending = 4096;
constexpr uint64_t kPendingOffset = kRingOffset + uint64_t{kCapacity} * kEntryLength;
constexpr uint64_t kTextOffset = kPendingOffset + 2 * kMostPending * kEntryLength;

// The base: about eight words to a group, so a lookup reads a cache line
// or two; the slot bits name any of the ring's slots.
constexpr int kGroupBits = 15;
constexpr uint32_t kBaseGroups = uint32_t{1} << kGroupBits;
constexpr int kSlotBits = 18;
static_assert(uint32_t{1} << kSlotBits == kCapacity);
constexpr uint64_t kSlotMask = kCapacity - 1;
constexpr size_t kDirectoryLength = kBaseGroups * 4;
constexpr uint64_t kBaseLength = kDirectoryLength + uint64_t{kCapacity} * kEntryLength;
constexpr uint64_t kBaseOffset = kTextOffset + uint64_t{kCapacity} * kEntryLength;
// The entries a run reads from the ring beside the base; a write that
// would leave more lays a new base first.
constexpr uint32_t kMostTail = 2 * kMostAdded;
constexpr uint64_t kHeldCheckEvery = 8;

constexpr std::string_view kAppendingFileName = ".rxgate.appending";
constexpr size_t kAppendingLength = 16;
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
constexpr size_t kHdrAppendingEpoch = 88;
constexpr size_t kHdrHeld = 96;
constexpr size_t kHdrBase = 104;
constexpr size_t kHdrBaseCount = 108;
constexpr size_t kHdrBaseEnd = 112;
constexpr size_t kHdrBaseCheck = 120;
constexpr size_t kHdrHeldChecked = 128;
constexpr size_t kHdrSum = 136;
constexpr size_t kFirstHdrSum = 88;
constexpr size_t kSecondHdrSum = 104;

struct Header {
  uint32_t version = kVersion;  // kFirstVersion or kSecondVersion: read from a store not converted yet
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
  uint64_t appendingEpoch = 0;
  uint64_t held = 0;
  uint32_t base = 0;
  uint32_t baseCount = 0;
  uint64_t baseEnd = 0;
  uint64_t baseCheck = 0;
  uint64_t heldChecked = 0;
};

// Where the header of a sequence and its pending list lie.
constexpr uint64_t HeaderOffset(uint64_t sequence) { return (sequence % 2) * kHeaderSlotSize; }
constexpr uint64_t PendingOffset(uint64_t sequence) {
  return kPendingOffset + (sequence % 2) * kMostPending * kEntryLength;
}
// Where a base lies.
constexpr uint64_t BaseOffset(uint32_t base) { return kBaseOffset + base * kBaseLength; }
// Where entry number n and its text lie.
constexpr uint64_t EntryOffset(uint64_t n) { return kRingOffset + (n % kCapacity) * kEntryLength; }
constexpr uint64_t TextOffset(uint64_t n) { return kTextOffset + (n % kCapacity) * kEntryLength; }

std::array<uint8_t, kHeaderLength> EncodeHeader(const Header& header);
// The header bytes hold (of this version or the first), or nothing when
// they are not a whole header of this layout (never written, cut short,
// another file).
std::optional<Header> DecodeHeader(std::span<const uint8_t> bytes);

// The check of a run of values (entries, a pending or appending list).
uint64_t CheckOf(uint64_t key, std::span<const uint64_t> values);
// The check of the entries a header added: their identities, then their
// texts.
uint64_t CheckOf(uint64_t key, std::span<const uint64_t> entries, std::span<const uint64_t> texts);
// What one ring slot adds to the held sum (the live slots' values summed,
// modulo 2^64): a slot's value changed or lost changes the sum.
uint64_t HeldOf(uint64_t key, uint64_t entry);
// The base of the entries numbered first.. (ids, 0 for no entry): its
// directory, then its words (their count: what follows the directory,
// over kEntryLength).
std::vector<uint8_t> LayBase(uint64_t first, std::span<const uint64_t> ids);
// The same from a base that fits (count words) and the entries numbered
// first.. after it: of its words, those whose ring slot still holds the
// entry it was laid from (a number below baseEnd) and whose entry counts
// (a number from written - live on).
std::vector<uint8_t> LayBaseOnto(std::span<const uint8_t> base, uint32_t count, uint64_t baseEnd, uint64_t written,
                                 uint32_t live, uint64_t first, std::span<const uint64_t> ids);
// The check of a base's bytes (its directory and words).
uint64_t CheckOfBase(uint64_t key, std::span<const uint8_t> base);
// Whether a base's directory fits its count: groups in order, none past
// the words.
bool BaseFits(std::span<const uint8_t> base, uint32_t count);
// The ring slots whose entries may be id, from a base that fits, handed
// to take.
template <typename Take>
void ForEachBaseSlot(std::span<const uint8_t> base, uint32_t count, uint64_t id, Take take);
// The number of the newest of written entries that lies at ring slot
// (written > 0); not below written when no entry has lain there yet.
constexpr uint64_t NumberAt(uint64_t written, uint64_t slot) {
  return written - 1 - (written - 1 + kCapacity - slot) % kCapacity;
}

// The value a record of a door file is known by.
uint64_t RecordValue(uint64_t key, std::span<const uint8_t> record);
// The tag of item index of the appending list of epoch, listing value.
uint64_t AppendingTag(uint64_t key, uint64_t epoch, uint64_t index, uint64_t value);
// The values the appending list's bytes hold for epoch, the bytes being
// its items from number first on.
std::vector<uint64_t> DecodeAppendingFrom(uint64_t key, uint64_t epoch, uint64_t first, std::span<const uint8_t> bytes);

// The name a net message is decoded into before it gets its .PEP name.
std::string StagedNetMessageName(uint64_t id);
// Whether name is one (left, perhaps, by a run that did not end).
bool IsStagedNetMessageName(std::string_view name);

inline uint32_t BaseStart(std::span<const uint8_t> base, uint32_t group) { return GetU32(base.data() + group * 4); }

template <typename Take>
void ForEachBaseSlot(std::span<const uint8_t> base, uint32_t count, uint64_t id, Take take) {
  const auto group = static_cast<uint32_t>(id >> (64 - kGroupBits));
  const uint32_t end = group + 1 == kBaseGroups ? count : BaseStart(base, group + 1);
  const uint8_t* words = base.data() + kDirectoryLength;
  for (uint32_t i = BaseStart(base, group); i < end; ++i) {
    const uint64_t word = GetU64(words + uint64_t{i} * kEntryLength);
    if ((word & ~kSlotMask) == (id & ~kSlotMask)) take(word & kSlotMask);
  }
}

}  // namespace gate::rx::dupes

// The dupe store as its layout describes it, built byte by byte here: what
// a store holds is passed by, a header whose entries did not all reach the
// disk gives way to the one before it, a damaged store is said and made
// anew or used as far as it holds, the net messages a killed run was
// naming are settled by their staged files, only the records a cut run
// listed are claimed, and a store as earlier versions wrote it (the first
// tests) is converted.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "tests/support/crash_images.h"
#include "tests/support/le_bytes.h"
#include "tests/support/recording_disk.h"
#include "common/event_log.h"
#include "common/le.h"
#include "inbound/once/dupe_store.h"
#include "inbound/once/dupe_store_format.h"
#include "inbound/packets/packet_commit.h"
#include "inbound/packets/process_packet.h"
#include "inbound/once/reused_msgid.h"
#include "tests/inbound/rx_packet_fixture.h"
#include "inbound/once/xxh64.h"

namespace gate::rx {
namespace {

using gate::testing::Le16;
using gate::testing::Le32;
using gate::testing::Le64;
using testing::ItemLines;
using testing::ItemMessage;
using testing::Packet;

constexpr uint64_t kKey = 0x1234567890ABCDEFULL;
constexpr size_t kSlot = 512;
constexpr size_t kRing = 1024;
constexpr uint64_t kPendingLists = kRing + 262144 * 8;

uint64_t GetU64Of(const std::string& bytes, size_t at) { return GetU64(reinterpret_cast<const uint8_t*>(bytes.data()) + at); }
uint32_t GetU32Of(const std::string& bytes, size_t at) { return GetU32(reinterpret_cast<const uint8_t*>(bytes.data()) + at); }

std::string Bytes64(const std::vector<uint64_t>& values) {
  std::string bytes;
  for (uint64_t value : values) bytes += Le64(value);
  return bytes;
}

uint64_t Hash(uint64_t seed, const std::string& bytes) {
  return Xxh64Of(seed, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// The identity of a message with this MSGID: each field its length first.
uint64_t IdentityOfMsgid(const std::string& msgid) {
  return Hash(kKey, Le64(5) + "MSGID" + Le64(msgid.size()) + msgid);
}

struct HandHeader {
  uint64_t sequence = 1;
  uint64_t written = 0;
  uint32_t live = 0;
  std::vector<uint64_t> added = {};  // the entries it added, the last before written
  std::vector<uint64_t> pending = {};
  bool checkHolds = true;
};

// A header of the first version.
std::string HeaderBytes(const HandHeader& h) {
  std::string bytes = "RXGDUPES" + Le32(1) + Le32(262144) + Le64(kKey) + Le64(h.sequence) + Le64(h.written) +
                      Le32(h.live) + Le32(static_cast<uint32_t>(h.added.size())) +
                      Le64(Hash(kKey, Bytes64(h.added)) + (h.checkHolds ? 0 : 1)) + Le64(0) + Le64(0) +
                      Le32(static_cast<uint32_t>(h.pending.size())) + Le32(0) + Le64(Hash(kKey, Bytes64(h.pending)));
  return bytes + Le64(Hash(0, bytes));
}

// A store file of headers (each in its slot) and ring entries (from 0).
std::string StoreBytes(const std::vector<HandHeader>& headers, const std::vector<uint64_t>& ring) {
  std::string file(kRing + ring.size() * 8, '\0');
  file.replace(kRing, ring.size() * 8, Bytes64(ring));
  for (const HandHeader& h : headers) {
    file.replace((h.sequence % 2) * kSlot, 96, HeaderBytes(h));
    if (!h.pending.empty()) {
      const uint64_t at = kPendingLists + (h.sequence % 2) * 4096 * 8;
      if (file.size() < at + h.pending.size() * 8) file.resize(at + h.pending.size() * 8, '\0');
      file.replace(at, h.pending.size() * 8, Bytes64(h.pending));
    }
  }
  return file;
}

// The second version: texts beside the ring, the appending epoch, the
// held sum.
uint64_t HeldOf(uint64_t entry) {
  uint64_t z = entry ^ kKey;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct HandHeader2 {
  uint64_t sequence = 1;
  uint64_t written = 0;
  uint32_t live = 0;
  uint32_t added = 0;  // the last entries before written that it added
  uint64_t profileLength = ~uint64_t{0};
  uint64_t epoch = 0;
};

// The header over ring (entries from 0, no texts written).
std::string Header2Bytes(const HandHeader2& h, const std::vector<uint64_t>& ring) {
  std::vector<uint64_t> added(ring.begin() + static_cast<long>(h.written - h.added), ring.begin() + static_cast<long>(h.written));
  uint64_t held = 0;
  for (uint64_t n = h.written - h.live; n < h.written; ++n) held += HeldOf(ring[n]);
  std::string bytes = "RXGDUPES" + Le32(2) + Le32(262144) + Le64(kKey) + Le64(h.sequence) + Le64(h.written) +
                      Le32(h.live) + Le32(h.added) +
                      Le64(Hash(kKey, Bytes64(added) + Bytes64(std::vector<uint64_t>(added.size(), 0)))) +
                      Le64(h.profileLength) + Le64(~uint64_t{0}) + Le32(0) + Le32(0) + Le64(Hash(kKey, "")) +
                      Le64(h.epoch) + Le64(held);
  return bytes + Le64(Hash(0, bytes));
}

std::string Store2Bytes(const std::vector<HandHeader2>& headers, const std::vector<uint64_t>& ring) {
  std::string file(kRing + ring.size() * 8, '\0');
  file.replace(kRing, ring.size() * 8, Bytes64(ring));
  for (const HandHeader2& h : headers) file.replace((h.sequence % 2) * kSlot, 112, Header2Bytes(h, ring));
  return file;
}

class DupeStoreTest : public testing::PacketTest {
 protected:
  // A profile of its own (seed) under msgid.
  static gate::testing::Message Profile(const std::string& msgid, int seed) {
    gate::testing::Message m = ItemMessage("PROFILE", ItemLines(ProfileLayout(), seed));
    m.text = "AREA:DUETLINK\r\n\x01MSGID: " + msgid + "\r\n" + m.text;
    return m;
  }
  size_t Profiles() const { return Read("profile.dat").size() / kProfileRecordLength; }
  void Toss(const std::vector<gate::testing::Message>& messages) {
    Write("0000abcd.pkt", Packet(messages));
    ProcessPacket(run_, phase_, "0000abcd.pkt");
  }
};

TEST_F(DupeStoreTest, WhatTheStoreHoldsIsPassedBy) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  Write(dupes::kFileName, StoreBytes({{.written = 3, .live = 3, .added = {7, a, 9}}}, {7, a, 9}));
  Toss({Profile("2:250/10 0000000a", 1), Profile("2:250/10 0000000b", 2)});
  EXPECT_EQ(Profiles(), 1u);
  EXPECT_EQ(Read("profile.dat"), testing::RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), 2)));
  EXPECT_EQ(Row(15), "Processing Message #:  2");
}

TEST_F(DupeStoreTest, AHeaderWhoseEntriesAreNotAllOnDiskGivesWayToTheOneBefore) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a"), b = IdentityOfMsgid("2:250/10 0000000b");
  // The second header's entry b did not reach the ring: a power cut as it
  // was written.
  Write(dupes::kFileName, StoreBytes({{.sequence = 1, .written = 1, .live = 1, .added = {a}},
                                      {.sequence = 2, .written = 2, .live = 2, .added = {b}, .checkHolds = false}},
                                     {a}));
  Toss({Profile("2:250/10 0000000a", 1), Profile("2:250/10 0000000b", 2)});
  EXPECT_EQ(Read("profile.dat"), testing::RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), 2)));
}

TEST_F(DupeStoreTest, AStoreWhoseCountsDoNotFitTheRingIsMadeAnew) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  for (const HandHeader& bad : {HandHeader{.written = 1, .live = 262145, .added = {a}},
                                HandHeader{.written = 0, .live = 1, .added = {a}}}) {
    std::filesystem::remove("profile.dat");
    phase_ = {};
    Write(dupes::kFileName, StoreBytes({bad}, {a}));
    Toss({Profile("2:250/10 0000000a", 1)});
    EXPECT_EQ(Profiles(), 1u) << "a store not read holds nothing";
    CommitAndRemovePackets(run_, phase_);
    phase_ = {};
    Toss({Profile("2:250/10 0000000a", 1)});
    EXPECT_EQ(Profiles(), 1u) << "the store made anew holds it";
  }
}

// A net message listed as being named: with its staged file gone it has
// its .PEP; with it still there it has none and is tossed again.
TEST_F(DupeStoreTest, NetMessagesBeingNamedAreSettledByTheirStagedFiles) {
  std::string post(kPostRecordLength, ' ');
  post.replace(kPostLine4Offset, 5, "SMITH");
  post.replace(kPostLine3Offset, 4, "JOHN");
  Write("post.dat", post);
  auto note = [](const std::string& msgid, const std::string& words) {
    gate::testing::Message m = ItemMessage("MESSAGE", {"From: far", "Hi", "john", "smith", words});
    m.text = "AREA:DUETLINK\r\n\x01MSGID: " + msgid + "\r\n" + m.text;
    return m;
  };
  const uint64_t named = IdentityOfMsgid("2:250/10 00000001"), staged = IdentityOfMsgid("2:250/10 00000002");
  Write(dupes::StagedNetMessageName(staged), "half a net mess");
  Write(dupes::kFileName, StoreBytes({{.pending = {named, staged}}}, {}));
  Toss({note("2:250/10 00000001", "named before"), note("2:250/10 00000002", "staged before")});
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Files(), (std::vector<std::string>{"33140507.PEP", "post.dat"}));
  EXPECT_NE(Read("33140507.PEP").find("staged before"), std::string::npos);
}

TEST_F(DupeStoreTest, AStoreOfTheFirstVersionIsConvertedOnFirstUse) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  Write(dupes::kFileName, StoreBytes({{.written = 2, .live = 2, .added = {a, 9}}}, {a, 9}));
  Toss({Profile("2:250/10 0000000a", 1), Profile("2:250/10 0000000b", 2)});
  EXPECT_EQ(Profiles(), 1u);
  EXPECT_FALSE(run_.somethingNotHandled) << Row(19);
  const std::string store = Read(dupes::kFileName);
  ASSERT_GE(store.size(), kRing);
  // Its newer header is of this version and counts both entries.
  bool converted = false;
  for (size_t slot : {size_t{0}, kSlot}) {
    if (store.compare(slot + 8, 4, Le32(3)) == 0 && store.compare(slot + 40, 4, Le32(2)) == 0) converted = true;
  }
  EXPECT_TRUE(converted);
}

// The store's damage, by cuts and bytes: said in a "?" line (the run's
// status says something was not handled) unless the store is whole, and
// what it still holds is used. Said once: the next run is quiet.
TEST_F(DupeStoreTest, ADamagedCutOrEmptiedStoreIsSaidOnce) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  // Two runs' headers: the first added 7 and a, the second 9.
  const std::vector<uint64_t> ring = {7, a, 9};
  const std::string whole = Store2Bytes({{.sequence = 1, .written = 2, .live = 2, .added = 2},
                                         {.sequence = 2, .written = 3, .live = 3, .added = 1}},
                                        ring);
  auto over = [&](size_t at, std::string bytes) {
    std::string damaged = whole;
    damaged.replace(at, bytes.size(), bytes);
    return damaged;
  };
  struct Case {
    const char* name;
    std::string store;
    bool said;
    bool aKnown;
  };
  const Case cases[] = {
      {"whole", whole, false, true},
      {"emptied", "", true, false},
      {"removed, its appending list left", "", true, false},
      {"cut inside its first header", whole.substr(0, 60), true, false},
      {"cut inside the ring", whole.substr(0, kRing + 12), true, false},
      {"24 bytes written over the first run's entries", over(kRing, std::string(24, '\x5a')), true, false},
      {"8 bytes written over entry 7 alone", over(kRing, std::string(8, '\x5a')), true, true},
      {"a byte of the newer header", over(kSlot * 0 + 30, "\x01"), false, true},
      {"bytes beyond what it holds", whole + std::string(24, '\x5a'), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("profile.dat");
    phase_ = {};
    run_.somethingNotHandled = false;
    Write(dupes::kFileName, c.store);
    Write(dupes::kAppendingFileName, "");
    if (std::string_view(c.name).starts_with("removed")) std::filesystem::remove(std::string(dupes::kFileName));
    Toss({Profile("2:250/10 0000000a", 1)});
    EXPECT_EQ(run_.somethingNotHandled, c.said) << Row(19);
    if (c.said) {
      EXPECT_EQ(Row(19).rfind("Dupe store .rxgate.dupes ", 0), 0u) << Row(19);
    }
    EXPECT_EQ(Profiles(), c.aKnown ? 0u : 1u);
    CommitAndRemovePackets(run_, phase_);
    phase_ = {};
    run_.somethingNotHandled = false;
    Toss({Profile("2:250/10 0000000a", 1)});
    EXPECT_FALSE(run_.somethingNotHandled) << "said again: " << Row(19);
    EXPECT_LE(Profiles(), 1u);
  }
}

// A store as rxgate wrote it when its hash was its own, after tossing two
// profiles with a MSGID (2:250/10 0000000a and ...b, seeds 1 and 2) and
// one without (seed 3): the file's length and its bytes that are not 0.
// Read now, it holds the three: its sums and checks hold (nothing is said)
// and each message's identity is the one it was stored under.
TEST_F(DupeStoreTest, AStoreWrittenBeforeTheHashCameFromLibxxhashStillHoldsItsMessages) {
  const std::pair<size_t, std::string> written[] = {
      {0, "52584744555045530200000000000400e0514745100941bd020000000000000003000000000000000300000003000000f6265de17b5fab469a0b"},
      {80, "8960891eac322f9b02000000000000006bdb1ec58000845c3c1c03cf723fa14a"},
      {512, "52584744555045530200000000000400e0514745100941bd01"},
      {560, "8960891eac322f9b"},
      {592, "8960891eac322f9b"},
      {616, "154b6fead407f304"},
      {1024, "5302d65b6aed8e397b3eb2e009786c862ce80df0473b17dc"},
      {2163712, "0cd1ed22247f6e6ae86f5e3351efdf07"},
  };
  std::string store(2163736, '\0');
  for (const auto& [at, hex] : written) {
    for (size_t i = 0; i < hex.size(); i += 2) store[at + i / 2] = static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  Write(dupes::kFileName, store);
  gate::testing::Message plain = ItemMessage("PROFILE", ItemLines(ProfileLayout(), 3));
  plain.text = "AREA:DUETLINK\r\n" + plain.text;
  std::string records;
  for (int seed : {1, 2, 3}) records += testing::RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), seed));
  Write("profile.dat", records);
  Toss({Profile("2:250/10 0000000a", 1), Profile("2:250/10 0000000b", 2), plain, Profile("2:250/10 0000000c", 4)});
  CommitAndRemovePackets(run_, phase_);
  EXPECT_FALSE(run_.somethingNotHandled) << Row(19);
  ASSERT_EQ(Profiles(), 4u) << "the three passed by, the new one tossed";
  EXPECT_EQ(Read("profile.dat").substr(records.size()), testing::RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), 4)));
  // Converted on that first use: the newer header is of this version and
  // names a base of the three, where the next run finds them.
  const std::string converted = Read(dupes::kFileName);
  const size_t newer = converted.compare(24, 8, Le64(4)) == 0 ? 0 : kSlot;
  EXPECT_EQ(converted.substr(newer + 8, 4), Le32(3));
  EXPECT_EQ(converted.substr(newer + 108, 4), Le32(3)) << "the base's count";
  phase_ = {};
  Toss({Profile("2:250/10 0000000a", 1), Profile("2:250/10 0000000b", 2), plain, Profile("2:250/10 0000000c", 4)});
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Profiles(), 4u);
  EXPECT_FALSE(run_.somethingNotHandled) << Row(19);
}

// The base a header names, written over or cut: said once in a "?" line,
// laid anew from the ring, and what the store holds is still passed by.
TEST_F(DupeStoreTest, ADamagedOrCutBaseIsSaidAndLaidAnew) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  // Converted on its first use: its base laid, into base 1.
  Write(dupes::kFileName, Store2Bytes({{.sequence = 1, .written = 3, .live = 3, .added = 3}}, {7, a, 9}));
  Toss({Profile("2:250/10 0000000a", 1)});
  CommitAndRemovePackets(run_, phase_);
  ASSERT_EQ(Profiles(), 0u);
  ASSERT_FALSE(run_.somethingNotHandled) << Row(19);
  const std::string made = Read(dupes::kFileName);
  ASSERT_EQ(made.size(), dupes::BaseOffset(1) + dupes::kDirectoryLength + 3 * 8);
  const std::pair<const char*, std::string> cases[] = {
      {"cut inside its words", made.substr(0, made.size() - 4)},
      {"a word written over", made.substr(0, made.size() - 8) + std::string(8, '\x5a')},
      {"its directory written over", made.substr(0, dupes::BaseOffset(1) + 6) + "\x01" + made.substr(dupes::BaseOffset(1) + 7)},
  };
  for (const auto& [name, store] : cases) {
    SCOPED_TRACE(name);
    Write(dupes::kFileName, store);
    for (bool said : {true, false}) {
      phase_ = {};
      run_.somethingNotHandled = false;
      Toss({Profile("2:250/10 0000000a", 1)});
      CommitAndRemovePackets(run_, phase_);
      EXPECT_EQ(Profiles(), 0u) << "passed by through the base laid anew";
      EXPECT_EQ(run_.somethingNotHandled, said) << Row(19);
      if (said) {
        EXPECT_EQ(Row(19).rfind("Dupe store .rxgate.dupes is damaged or cut short", 0), 0u) << Row(19);
      }
    }
  }
}

// The ring's held sum is checked every few headers, not by every run:
// bytes written over an entry are said once within kHeldCheckEvery runs
// that write the store, and what it still holds is passed by throughout.
TEST_F(DupeStoreTest, ARingWrittenOverIsSaidOnceWithinTheRunsBetweenChecks) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  Write(dupes::kFileName, Store2Bytes({{.sequence = 1, .written = 3, .live = 3, .added = 3}}, {7, a, 9}));
  Toss({Profile("2:250/10 0000000a", 1)});
  CommitAndRemovePackets(run_, phase_);
  ASSERT_FALSE(run_.somethingNotHandled) << Row(19);
  std::string store = Read(dupes::kFileName);
  store.replace(kRing, 8, std::string(8, '\x5a'));  // entry 7
  Write(dupes::kFileName, store);
  int said = 0;
  for (uint64_t run = 0; run <= dupes::kHeldCheckEvery; ++run) {
    phase_ = {};
    run_.somethingNotHandled = false;
    Toss({Profile("2:250/10 0000000a", 1), Profile("2:250/10 1000000" + std::to_string(run), static_cast<int>(run) + 2)});
    CommitAndRemovePackets(run_, phase_);
    EXPECT_EQ(Profiles(), run + 1) << "a passed by in run " << run;
    if (run_.somethingNotHandled) {
      ++said;
      EXPECT_EQ(Row(19).rfind("Dupe store .rxgate.dupes is damaged or cut short", 0), 0u) << Row(19);
    }
  }
  EXPECT_EQ(said, 1);
}

// Writes that leave more than kMostTail entries after the base lay a new
// one onto it: what counts is found through it by the next run, what the
// ring has written over is not.
TEST_F(DupeStoreTest, ABaseLaidOntoTheOldHoldsWhatCountsAndNotWhatWasWrittenOver) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  Write(dupes::kFileName, Store2Bytes({{.sequence = 1, .written = 3, .live = 3, .added = 3}}, {7, a, 9}));
  std::mt19937_64 random(7);
  std::vector<uint64_t> added(2 * dupes::kMostAdded + 10);
  for (uint64_t& id : added) id = random() | 1;
  {
    DupeStore store;
    ASSERT_TRUE(store.OpenAndLookUp(run_, a)) << "converted: a in its base";
    ASSERT_TRUE(store.Write(run_, added, std::vector<uint64_t>(added.size(), 0), {}, false).ok());
  }
  const auto known = [&](uint64_t id) {
    DupeStore store;
    return store.OpenAndLookUp(run_, id).has_value();
  };
  EXPECT_TRUE(known(a));
  EXPECT_TRUE(known(added.front()));
  EXPECT_TRUE(known(added.back()));
  EXPECT_FALSE(known(random() | 1));
  const std::string store = Read(dupes::kFileName);
  const size_t newer = GetU64Of(store, 24) > GetU64Of(store, kSlot + 24) ? 0 : kSlot;
  EXPECT_GE(GetU32Of(store, newer + 108), 3 + 2 * dupes::kMostAdded) << "the base's count";
  EXPECT_FALSE(run_.somethingNotHandled) << Row(19);
  // A ring's worth more: the first entries' slots are written over.
  std::vector<uint64_t> more(dupes::kCapacity);
  for (uint64_t& id : more) id = random() | 1;
  {
    DupeStore store;
    ASSERT_TRUE(store.OpenAndLookUp(run_, a)) << "its base read, so that the new ones are laid onto it";
    ASSERT_TRUE(store.Write(run_, more, std::vector<uint64_t>(more.size(), 0), {}, false).ok());
  }
  EXPECT_FALSE(known(a));
  EXPECT_FALSE(known(added.front()));
  EXPECT_TRUE(known(more.back()));
  EXPECT_FALSE(run_.somethingNotHandled) << Row(19);
}

// A power cut at any moment of a write that lays a new base: every entry
// written before is still found, the write's own entries all or none, and
// nothing is taken for damage. The base is synced on its own before the
// header that names it (three syncs), since a disk may keep a file's later
// write and lose its earlier one, which these images do not show.
TEST_F(DupeStoreTest, APowerCutWhileABaseIsLaidLosesNoEntryAndIsNotTakenForDamage) {
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  Write(dupes::kFileName, Store2Bytes({{.sequence = 1, .written = 3, .live = 3, .added = 3}}, {7, a, 9}));
  std::mt19937_64 ids(11);
  std::vector<uint64_t> before(dupes::kMostTail - 10), added(100);
  for (uint64_t& id : before) id = ids() | 1;
  for (uint64_t& id : added) id = ids() | 1;
  {
    DupeStore store;
    ASSERT_TRUE(store.OpenAndLookUp(run_, a));
    ASSERT_TRUE(store.Write(run_, before, std::vector<uint64_t>(before.size(), 0), {}, false).ok());
  }
  gate::testing::RecordingDisk disk;
  disk.watched = {std::string(dupes::kFileName), std::string(dupes::kAppendingFileName)};
  const gate::testing::RecordingDisk::Snapshot earlier = disk.Take();
  {
    RxRun run{.screen = screen_, .clock = clock_, .runner = commands_, .settings = {}, .disk = disk};
    DupeStore store;
    ASSERT_TRUE(store.OpenAndLookUp(run, a));
    ASSERT_TRUE(store.Write(run, added, std::vector<uint64_t>(added.size(), 0), {}, false).ok());
  }
  const std::vector<std::string> syncs = disk.SyncsAndRemovals();
  ASSERT_EQ(syncs.size(), 3u) << "the base, the header naming it, the entries' header";
  const gate::testing::CrashImages images(disk, earlier);
  const char* seedText = std::getenv("GATE_CRASH_SEED");
  const uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 10) : std::random_device{}();
  std::printf("crash images seeded %llu (GATE_CRASH_SEED=%llu repeats them)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  for (size_t cut = 0; cut <= images.calls(); ++cut) {
    for (int image = 0; image < 4; ++image) {
      const std::string at = "cut after " + std::to_string(cut) + " calls, image " + std::to_string(image);
      const gate::testing::RecordingDisk::Snapshot cutImage = images.At(cut, random);
      for (const std::string& path : disk.watched) {
        const auto held = cutImage.find(path);
        if (held == cutImage.end()) {
          std::filesystem::remove(path);
        } else {
          Write(path, held->second);
        }
      }
      RxRun run{screen_, clock_, commands_, {}};
      DupeStore store;
      for (uint64_t id : {a, before.front(), before.back()}) EXPECT_TRUE(store.OpenAndLookUp(run, id)) << at;
      EXPECT_EQ(store.OpenAndLookUp(run, added.front()).has_value(), store.OpenAndLookUp(run, added.back()).has_value())
          << at;
      EXPECT_FALSE(run.somethingNotHandled) << at << ": " << Row(19);
      if (HasFailure()) return;
    }
  }
}

// A store that cannot be read, made or written: said once, in the words
// that name the step that failed, the run's status saying something was
// not handled; a new store that was not made whole leaves no file under
// either name.
TEST_F(DupeStoreTest, AStoreNotReadMadeOrWrittenIsSaidInItsWords) {
  const std::string store(dupes::kFileName), appending(dupes::kAppendingFileName), fresh = store + ".new";
  const uint64_t a = IdentityOfMsgid("2:250/10 0000000a");
  enum class Start { kNone, kWhole, kNaming, kFolder, kNewFolder, kAppendingFolder };
  enum class Call { kWrite, kWillAppend, kOpen };
  struct Case {
    const char* name;
    Start start;
    Call call;
    std::string failing;  // the disk's op that fails, with its errno
    int err;
    std::string said;  // between "Dupe store .rxgate.dupes " and the line's end
  };
  const std::string io = std::strerror(EIO), full = std::strerror(ENOSPC);
  const Case cases[] = {
      {"a new store's sync", Start::kNone, Call::kWrite, "sync " + fresh, EIO, "not written (" + io + ")"},
      {"a new store's rename", Start::kNone, Call::kWrite, "rename " + fresh + " " + store, ENOSPC,
       "not written (" + full + ")"},
      {"a new store's name synced", Start::kNone, Call::kWrite, "syncdir .", EIO, "not written (" + io + ")"},
      {"a new store's appending list a folder", Start::kAppendingFolder, Call::kWrite, "", 0,
       "not written (" + appending + ": it is a folder)"},
      {"a new store under its other name a folder", Start::kNewFolder, Call::kWrite, "", 0,
       "not made (it is a folder)"},
      {"a store's entries", Start::kWhole, Call::kWrite, "writeat " + store, ENOSPC, "not written (" + full + ")"},
      {"a store's header synced", Start::kWhole, Call::kWrite, "sync " + store, EIO, "not written (" + io + ")"},
      {"the appending list written", Start::kWhole, Call::kWillAppend, "writeat " + appending, ENOSPC,
       "not written (" + appending + ": " + full + ")"},
      {"the appending list synced", Start::kWhole, Call::kWillAppend, "sync " + appending, EIO,
       "not written (" + appending + ": " + io + ")"},
      {"the names of net messages kept", Start::kNaming, Call::kOpen, "syncdir .", EIO,
       "not written (the door directory not synced: " + io + ")"},
      {"a store that is a folder", Start::kFolder, Call::kOpen, "", 0, "not read (it is a folder)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& path : {store, appending, fresh, std::string("run.log")}) std::filesystem::remove_all(path);
    switch (c.start) {
      case Start::kNone: break;
      case Start::kWhole: {
        DupeStore made;
        ASSERT_TRUE(made.Write(run_, std::vector<uint64_t>{7}, std::vector<uint64_t>{0}, {}, false).ok());
        ASSERT_TRUE(made.WillAppend(run_, std::vector<uint64_t>{9}).ok()) << "its appending list made";
        break;
      }
      case Start::kNaming: Write(store, StoreBytes({{.pending = {a}}}, {})); break;
      case Start::kFolder: std::filesystem::create_directory(store); break;
      case Start::kNewFolder: std::filesystem::create_directory(fresh); break;
      case Start::kAppendingFolder: std::filesystem::create_directory(appending); break;
    }
    gate::testing::RecordingDisk disk;
    if (!c.failing.empty()) disk.failures[c.failing] = c.err;
    EventLog log;
    ASSERT_TRUE(log.Open("run.log", "rxgate", clock_).ok());
    RxRun run{.screen = screen_, .clock = clock_, .runner = commands_, .settings = {}, .log = log, .disk = disk};
    DupeStore failing;
    switch (c.call) {
      case Call::kWrite:
        EXPECT_FALSE(failing.Write(run, std::vector<uint64_t>{a}, std::vector<uint64_t>{0}, {}, false).ok());
        break;
      case Call::kWillAppend: EXPECT_FALSE(failing.WillAppend(run, std::vector<uint64_t>{a}).ok()); break;
      case Call::kOpen: failing.Open(run); break;
    }
    // Said once, though the store is asked again (whatever that comes to).
    (void)failing.Write(run, std::vector<uint64_t>{a + 1}, std::vector<uint64_t>{0}, {}, false);
    EXPECT_TRUE(run.somethingNotHandled);
    const std::string line = "Dupe store " + store + " " + c.said + ": what comes back may be tossed again";
    const std::string text = Read("run.log");
    EXPECT_NE(text.find("] " + line + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("tossed again"), text.rfind("tossed again")) << text;
    if (c.start == Start::kNone) {
      EXPECT_FALSE(std::filesystem::exists(fresh)) << "left under its other name";
      if (c.failing.starts_with("syncdir")) {
        EXPECT_TRUE(std::filesystem::exists(store)) << "named, its name maybe not on disk";
      } else {
        EXPECT_FALSE(std::filesystem::exists(store));
      }
    }
  }
}

// Beyond the committed length of profile.dat: a record the appending list
// of the store's epoch names was appended by a cut run and is claimed by
// its message; one alike that the door appended (or one listed in an
// earlier epoch) is the door's, and the message's own is appended.
TEST_F(DupeStoreTest, OnlyRecordsTheAppendingListNamesAreClaimed) {
  const std::string own(kProfileRecordLength, 'd');
  const std::string listed = testing::RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), 1));
  const std::string alike = testing::RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), 2));
  auto item = [](uint64_t epoch, uint64_t index, const std::string& record) {
    const uint64_t value = Hash(kKey, record);
    return Le64(value) + Le64(Hash(kKey, Le64(epoch) + Le64(index) + Le64(value)));
  };
  Write("profile.dat", own + listed + alike);
  Write(dupes::kFileName, Store2Bytes({{.sequence = 4, .profileLength = kProfileRecordLength, .epoch = 3}}, {}));
  Write(dupes::kAppendingFileName, item(3, 0, listed) + item(2, 1, alike));
  Toss({Profile("2:250/10 0000000a", 1), Profile("2:250/10 0000000b", 2)});
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Read("profile.dat"), own + listed + alike + alike);
}

// While records a run that did not end appended wait to be claimed, the
// packet's records go into the store only at its end: moving the committed
// lengths past a record not claimed yet would have a run cut again before
// that end append it a second time.
TEST_F(DupeStoreTest, RecordsLeftToClaimKeepTheirPacketsIdentitiesToItsEnd) {
  const std::string own(kProfileRecordLength, 'd');
  auto record = [](int seed) { return testing::RecordOf(ProfileLayout(), ItemLines(ProfileLayout(), seed)); };
  auto item = [](uint64_t index, const std::string& bytes) {
    const uint64_t value = Hash(kKey, bytes);
    return Le64(value) + Le64(Hash(kKey, Le64(3) + Le64(index) + Le64(value)));
  };
  Write("profile.dat", own + record(1) + record(2));
  Write(dupes::kFileName, Store2Bytes({{.sequence = 4, .profileLength = kProfileRecordLength, .epoch = 3}}, {}));
  Write(dupes::kAppendingFileName, item(0, record(1)) + item(1, record(2)));
  // Every record written, and its identity offered to the store, at once.
  run_.recordWriteSize = 1;
  run_.mostTossedHeld = 1;
  const std::vector<gate::testing::Message> packet = {Profile("2:250/10 0000000a", 1), Profile("2:250/10 0000000c", 3),
                                                      Profile("2:250/10 0000000b", 2)};
  Toss(packet);
  // Cut before the packet's end; the next run reads it again.
  phase_ = PacketPhase();
  Toss(packet);
  CommitAndRemovePackets(run_, phase_);
  EXPECT_EQ(Read("profile.dat"), own + record(1) + record(2) + record(3));
}

// A MSGID that comes again with another text: not tossed, kept for the
// sysop as a packet of that message, said; the same message again is
// passed by, and kept once.
TEST_F(DupeStoreTest, AKnownMsgidWithAnotherTextIsKeptForTheSysop) {
  Toss({Profile("2:250/10 0000000a", 1)});
  CommitAndRemovePackets(run_, phase_);
  for (int run = 0; run < 2; ++run) {
    phase_ = {};
    run_.somethingNotHandled = false;
    Toss({Profile("2:250/10 0000000a", 2), Profile("2:250/10 0000000a", 1)});
    CommitAndRemovePackets(run_, phase_);
    EXPECT_EQ(Profiles(), 1u);
    EXPECT_EQ(run_.somethingNotHandled, run == 0) << Row(19);
  }
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(kReusedFolder))) {
    kept.push_back(entry.path().string());
  }
  ASSERT_EQ(kept.size(), 1u);
  // The packet of the message as it came: a header, the message, the end.
  const std::string packet = Read(kept[0]);
  EXPECT_NE(packet.find("2:250/10 0000000a"), std::string::npos);
  EXPECT_EQ(packet.compare(18, 2, Le16(2)), 0) << "a type 2 packet";
  EXPECT_EQ(packet.substr(packet.size() - 2), std::string(2, '\0'));
}

// The folder for such a message cannot be made (a file has its name): the
// message is not tossed and its packet is kept as .BAD, said with why.
TEST_F(DupeStoreTest, AKnownMsgidWithAnotherTextIsNotLostWhenItsFolderCannotBeMade) {
  Toss({Profile("2:250/10 0000000a", 1)});
  CommitAndRemovePackets(run_, phase_);
  Write(std::string(kReusedFolder), "a file in the way");
  EventLog log;
  ASSERT_TRUE(log.Open("run.log", "rxgate", clock_).ok());
  RxRun run{.screen = screen_, .clock = clock_, .runner = commands_, .settings = {}, .log = log};
  phase_ = {};
  Write("0000abcd.pkt", Packet({Profile("2:250/10 0000000a", 2)}));
  ProcessPacket(run, phase_, "0000abcd.pkt");
  CommitAndRemovePackets(run, phase_);
  EXPECT_EQ(Profiles(), 1u);
  EXPECT_TRUE(run.somethingNotHandled);
  const std::string text = Read("run.log");
  EXPECT_NE(text.find("] Message with MSGID 2:250/10 0000000a and another text not kept: " + std::string(kReusedFolder) +
                      " (" + std::strerror(ENOTDIR) + ")\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(Exists("0000ABCD.BAD")) << "its packet kept";
  EXPECT_EQ(Read(std::string(kReusedFolder)), "a file in the way");
}

}  // namespace
}  // namespace gate::rx

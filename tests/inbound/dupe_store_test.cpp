// The dupe store as its layout describes it, built byte by byte here: what
// a store holds is passed by, a header whose entries did not all reach the
// disk gives way to the one before it, a damaged store is made anew, and
// the net messages a killed run was naming are settled by their staged
// files.
#include <gtest/gtest.h>

#include "../support/le_bytes.h"
#include "dupe_store_format.h"
#include "packet_commit.h"
#include "process_packet.h"
#include "rx_packet_fixture.h"
#include "xxh64.h"

namespace gate::rx {
namespace {

using gate::testing::Le32;
using gate::testing::Le64;
using testing::ItemLines;
using testing::ItemMessage;
using testing::Packet;

constexpr uint64_t kKey = 0x1234567890ABCDEFULL;
constexpr size_t kSlot = 512;
constexpr size_t kRing = 1024;
constexpr uint64_t kPendingLists = kRing + 262144 * 8;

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

}  // namespace
}  // namespace gate::rx

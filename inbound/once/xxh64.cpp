#include "inbound/once/xxh64.h"

#include <bit>
#include <cstring>

#include "common/le.h"

namespace gate::rx {

namespace {

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

uint64_t Round(uint64_t lane, uint64_t input) {
  lane += input * kPrime2;
  return std::rotl(lane, 31) * kPrime1;
}

uint64_t Merge(uint64_t hash, uint64_t lane) {
  hash ^= Round(0, lane);
  return hash * kPrime1 + kPrime4;
}

void StartLanes(uint64_t (&lanes)[4], uint64_t seed) {
  lanes[0] = seed + kPrime1 + kPrime2;
  lanes[1] = seed + kPrime2;
  lanes[2] = seed;
  lanes[3] = seed - kPrime1;
}

void TakeStripe(uint64_t (&lanes)[4], const uint8_t* p) {
  for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], GetU64(p + 8 * i));
}

// The four lanes of a stream of 32 bytes or more, made one.
uint64_t Converge(const uint64_t (&lanes)[4]) {
  uint64_t hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
  for (uint64_t lane : lanes) hash = Merge(hash, lane);
  return hash;
}

// The last n bytes (fewer than a stripe) taken in, and the value mixed.
uint64_t Finish(uint64_t hash, const uint8_t* p, size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    hash ^= Round(0, GetU64(p));
    hash = std::rotl(hash, 27) * kPrime1 + kPrime4;
  }
  if (n >= 4) {
    hash ^= static_cast<uint64_t>(GetU32(p)) * kPrime1;
    hash = std::rotl(hash, 23) * kPrime2 + kPrime3;
    p += 4;
    n -= 4;
  }
  for (; n > 0; ++p, --n) {
    hash ^= *p * kPrime5;
    hash = std::rotl(hash, 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace

Xxh64::Xxh64(uint64_t seed) : seed_(seed) { StartLanes(lanes_, seed); }

void Xxh64::Update(std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  length_ += n;
  if (pendingLength_ > 0) {
    const size_t take = std::min(n, kStripe - pendingLength_);
    std::memcpy(pending_ + pendingLength_, p, take);
    pendingLength_ += take;
    p += take;
    n -= take;
    if (pendingLength_ < kStripe) return;
    TakeStripe(lanes_, pending_);
    pendingLength_ = 0;
  }
  for (; n >= kStripe; p += kStripe, n -= kStripe) TakeStripe(lanes_, p);
  if (n > 0) std::memcpy(pending_, p, n);
  pendingLength_ = n;
}

void Xxh64::Update(std::string_view text) {
  Update(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void Xxh64::UpdateU64(uint64_t value) {
  uint8_t bytes[8];
  PutU64(bytes, value);
  Update(bytes);
}

uint64_t Xxh64::Digest() const {
  const uint64_t hash = length_ >= kStripe ? Converge(lanes_) : seed_ + kPrime5;
  return Finish(hash + length_, pending_, pendingLength_);
}

uint64_t Xxh64Of(uint64_t seed, std::span<const uint8_t> bytes) {
  // The bytes where they lie, without the stream's copies into its
  // pending stripe: a message's identity is a few dozen bytes.
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  uint64_t hash = seed + kPrime5;
  if (n >= Xxh64::kStripe) {
    uint64_t lanes[4];
    StartLanes(lanes, seed);
    for (; n >= Xxh64::kStripe; p += Xxh64::kStripe, n -= Xxh64::kStripe) TakeStripe(lanes, p);
    hash = Converge(lanes);
  }
  return Finish(hash + bytes.size(), p, n);
}

}  // namespace gate::rx

// XXH64, the 64-bit xxHash, computed by libxxhash (its reference
// implementation) over bytes handed in pieces: the identity of a tossed
// message, the records a run that did not end left in a door file, and the
// checks of the dupe store (dupe_store_format.h) are all XXH64 values. A well-studied public function, so a reader of the
// store written elsewhere gets the same numbers; seeded with the store's
// own key, so nobody who does not know the key can make two messages give
// the same value on purpose.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The state's layout, so that a hash in progress lives where its user does.
#ifndef XXH_STATIC_LINKING_ONLY
#define XXH_STATIC_LINKING_ONLY
#endif
#include <xxhash.h>

namespace gate::rx {

class Xxh64 {
 public:
  explicit Xxh64(uint64_t seed);

  void Update(std::span<const uint8_t> bytes);
  void Update(std::string_view text);
  // A number as its 8 little-endian bytes.
  void UpdateU64(uint64_t value);
  // The value of all the bytes so far; more may follow.
  uint64_t Digest() const;

 private:
  XXH64_state_t state_;
};

// The value of one run of bytes.
uint64_t Xxh64Of(uint64_t seed, std::span<const uint8_t> bytes);

}  // namespace gate::rx

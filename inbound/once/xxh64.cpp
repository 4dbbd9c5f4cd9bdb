/*
 * Streams bytes into a libxxhash state held in the object itself; the value depends only on the
 * seed and the byte sequence, so Xxh64Of equals the same bytes fed in pieces.
 */
#include "inbound/once/xxh64.h"

#include "common/le.h"

namespace gate::rx {

Xxh64::Xxh64(uint64_t seed) { XXH64_reset(&state_, seed); }

void Xxh64::Update(std::span<const uint8_t> bytes) { XXH64_update(&state_, bytes.data(), bytes.size()); }

void Xxh64::Update(std::string_view text) { XXH64_update(&state_, text.data(), text.size()); }

void Xxh64::UpdateU64(uint64_t value) {
  uint8_t bytes[8];
  PutU64(bytes, value);
  Update(bytes);
}

uint64_t Xxh64::Digest() const { return XXH64_digest(&state_); }

uint64_t Xxh64Of(uint64_t seed, std::span<const uint8_t> bytes) { return XXH64(bytes.data(), bytes.size(), seed); }

}  // namespace gate::rx

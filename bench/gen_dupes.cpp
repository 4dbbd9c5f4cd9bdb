/*
 * Makes the byte image of a dupe store from a seed: random message ids, a base laid over the older
 * ones, and a header whose counts and checks agree with both. The header is filled in step by step
 * and encoded only when its last field is known. The result stays in memory; nothing here touches
 * a file.
 */
#include "bench/gen_dupes.h"

#include <algorithm>
#include <random>
#include <span>

#include "common/le.h"
#include "inbound/once/dupe_store_format.h"

namespace gate::bench {

std::vector<uint8_t> DupeStoreBytes(uint64_t entries, uint64_t tail, uint64_t seed) {
  using namespace gate::rx::dupes;
  entries = std::min<uint64_t>(entries, kMostLive);
  tail = std::min(tail, entries);
  Header header;
  header.key = seed * 0x9E3779B97F4A7C15ULL;
  header.sequence = 1;
  header.written = entries;
  header.live = static_cast<uint32_t>(entries);
  // With 1000 entries and a tail of 250, the base covers the first 750 ids and this check the last
  // 100; a tail of 40 would make it the last 40.
  header.checkCount = static_cast<uint32_t>(std::min<uint64_t>(tail, 100));
  header.profileLength = 0;
  header.adLength = 0;
  std::vector<uint64_t> ids(entries);
  std::mt19937_64 random(seed);
  // The low bit is set so that no id is 0.
  for (uint64_t& id : ids) id = random() | 1;
  const std::vector<uint64_t> texts(header.checkCount, 0);  // of messages without a MSGID
  header.check = CheckOf(header.key, std::span(ids).last(header.checkCount), texts);
  header.pendingCheck = CheckOf(header.key, {});
  for (uint64_t id : ids) header.held += HeldOf(header.key, id);
  header.baseEnd = entries - tail;
  const std::vector<uint8_t> base = LayBase(0, std::span(ids).first(header.baseEnd));
  header.baseCount = static_cast<uint32_t>(header.baseEnd);
  header.baseCheck = CheckOfBase(header.key, base);
  std::vector<uint8_t> bytes(BaseOffset(header.base) + base.size(), 0);
  const auto encoded = EncodeHeader(header);
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + static_cast<long>(HeaderOffset(header.sequence)));
  for (uint64_t n = 0; n < entries; ++n) PutU64(bytes.data() + EntryOffset(n), ids[n]);
  std::copy(base.begin(), base.end(), bytes.begin() + static_cast<long>(BaseOffset(header.base)));
  return bytes;
}

}  // namespace gate::bench

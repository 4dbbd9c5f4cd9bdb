// A dupe store as rxgate leaves it after runs that tossed a number of
// messages (none of the benchmarks' packets): entries in the ring, the
// base laid by the runs before the last ones, the header of the last run,
// door files of length 0.
#pragma once

#include <cstdint>
#include <vector>

namespace gate::bench {

// The store's bytes: entries in all, the last tail of them after the
// base (the last 100 of those the last run's).
std::vector<uint8_t> DupeStoreBytes(uint64_t entries, uint64_t tail, uint64_t seed);

}  // namespace gate::bench

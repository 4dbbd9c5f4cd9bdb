// The seed of a test that draws at random. GATE_TEST_SEED, when set, gives
// it (to run a failure again); otherwise a fresh one is drawn. Either way
// it is printed, and kept among the test's properties in CTest's and
// gtest's records.
#pragma once

#include <cstdint>

namespace gate::testing {

uint64_t TestSeed();

}  // namespace gate::testing

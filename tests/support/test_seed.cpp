/*
 * Settles the seed, then prints and records it before the caller can draw from it.
 */
#include "tests/support/test_seed.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace gate::testing {

uint64_t TestSeed() {
  const char* given = std::getenv("GATE_TEST_SEED");
  // An empty variable counts as unset.
  const uint64_t seed = given && *given ? std::strtoull(given, nullptr, 10) : std::random_device{}();
  std::printf("seed %llu (GATE_TEST_SEED=%llu runs it again)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  // Without this, a crash later in the test could lose the buffered line.
  std::fflush(stdout);
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  return seed;
}

}  // namespace gate::testing

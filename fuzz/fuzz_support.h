// What the fuzz targets share: a check that stops the run (so the fuzzer
// records the input), a scratch folder that is the working directory of
// every input, and the moment every input runs at. The platform that
// neither waits nor runs programs is the tests' (tests/support/fake_clock.h,
// fake_runner.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"

// Unlike assert, kept in release builds: a failed check is a finding.
#define FUZZ_CHECK(condition)                                                    \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

namespace gate::fuzz {

// Makes a fresh folder under TMPDIR the working directory, once per
// process, and empties it for every input. It is removed at exit.
void EnterEmptyScratch();

// The clock of every input stands still at 14:05:33 on 7 July 1994.
inline constexpr LocalTime kInputTime{1994, 7, 7, 14, 5, 33};

void WriteFile(const std::string& path, std::string_view bytes);
// The file's bytes, or nothing when it does not exist as a regular file.
std::optional<std::string> ReadFile(const std::string& path);
// Names in the working directory, sorted.
std::vector<std::string> ListWorkingDirectory();

std::string_view AsText(const uint8_t* data, size_t size);

// Splits input into count parts: each part is a 2-byte little-endian length
// followed by that many bytes (fewer at the end of the input); parts the
// input does not reach are empty.
std::vector<std::string> SplitParts(std::string_view input, size_t count);

}  // namespace gate::fuzz

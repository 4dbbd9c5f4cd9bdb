#!/usr/bin/env bash
# Installs the Debian packages the tests and CI use (clang, dpkg-dev and
# lintian for .ci/run's builds and package check) when they are missing, then
# configures, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/need-packages.sh
need_packages cmake make g++ clang libgtest-dev libgmock-dev libbenchmark-dev libxxhash-dev \
          crashmail zip unzip arj arc unar lhasa jlha-utils nomarch sharutils tmux strace faketime binkd \
          dpkg-dev lintian

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATE_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer;
# the programs the tests run are then sanitized builds too. A finding aborts
# the process, so a program's sanitizer error never passes for its own exit
# status. The programs are built at -O1, the sanitizers' own advice: the
# build does an eighth less work (562 to 494 s of CPU) and the pass takes
# as long. (gcc's "maybe uninitialized" analysis misfires on the standard
# library under AddressSanitizer, and at -O1 its "format truncation" one on
# numbers it cannot bound; those two warnings are left out here, the plain
# and Release builds keep them.)
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATE_WERROR=ON -DGATE_SANITIZE=ON -DGATE_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-Wno-maybe-uninitialized -Wno-format-truncation" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG"
cmake --build build-asan -j"$jobs"
# The fresh-clone demo (label "slow") builds the project once more; the
# first pass has run it already.
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE slow

#!/usr/bin/env bash
# Runs the fuzz targets with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer for a given time each, and prints how many
# inputs each executed and how many crashed.
#
#   fuzz/run.sh TARGET SECONDS    one of: packet uudecode bundle settings names83 hudson scan
#   fuzz/run.sh all SECONDS       every target, side by side
#
# Builds with clang in build-fuzz/ (BUILD_DIR overrides). Each target starts
# from its seeds in fuzz/corpus/<target>/ and grows a working corpus in
# build-fuzz/fuzz-runs/<target>/corpus/; inputs that crash are written to
# build-fuzz/fuzz-runs/<target>/crashes/. Once fixed, copy a crash input into
# fuzz/corpus/<target>/ so that it runs as a regression test from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
targets=(packet uudecode bundle settings names83 hudson scan)

if (($# != 2)) || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh TARGET|all SECONDS   (targets: ${targets[*]})" >&2
  exit 64
fi
if [[ $1 == all ]]; then
  chosen=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $1 "* ]]; then
  chosen=("$1")
else
  echo "unknown target $1 (targets: ${targets[*]})" >&2
  exit 64
fi
seconds=$2
if ! command -v clang++ >/dev/null; then
  echo "fuzz/run.sh needs clang and libFuzzer: apt-get install clang libclang-rt-14-dev" >&2
  exit 69
fi

build=${BUILD_DIR:-$root/build-fuzz}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGATE_FUZZ=ON -DGATE_SANITIZE=ON -DGATE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${chosen[@]/#/fuzz_}" >/dev/null

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local target=$1 work=$build/fuzz-runs/$1
  mkdir -p "$work/corpus" "$work/crashes" "$work/tmp"
  cp -n "$root/fuzz/corpus/$target"/* "$work/corpus/"
  # Absolute paths throughout: the targets work in a scratch folder.
  TMPDIR=$work/tmp "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" "$work/corpus" >"$work/log" 2>&1 || true
}

for target in "${chosen[@]}"; do
  run_one "$target" &
done
wait

status=0
printf '%-9s %12s %8s %8s %8s\n' target executions seconds corpus crashes
for target in "${chosen[@]}"; do
  work=$build/fuzz-runs/$target
  runs=$(awk '/stat::number_of_executed_units:/ {print $2}' "$work/log" | tail -1)
  took=$(awk '/stat::total_time|Done [0-9]+ runs in/ {for (i=1;i<=NF;i++) if ($i=="in") print $(i+1)}' "$work/log" | tail -1)
  crashes=$(find "$work/crashes" -type f | wc -l)
  corpus=$(find "$work/corpus" -type f | wc -l)
  printf '%-9s %12s %8s %8s %8s\n' "$target" "${runs:-?}" "${took:-$seconds}" "$corpus" "$crashes"
  if ((crashes > 0)); then
    status=1
    find "$work/crashes" -type f -printf '          %p\n'
    grep -m3 -E 'check failed|ERROR: (Address|Undefined|libFuzzer)|runtime error' "$work/log" | sed 's/^/          /' || true
  fi
done
exit $status

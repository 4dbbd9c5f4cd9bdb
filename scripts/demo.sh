#!/usr/bin/env bash
# The road of door items between two sample boards, A (2:250/10) and
# B (2:250/20): txgate at A posts A's exported profiles, classified ad and
# net message into A's message base and runs A's SECHO.BAT, whose scanner
# packs them into an ArcMail bundle in B's incoming folder; rxgate at B
# unpacks the bundle and tosses the items into B's door files.
#
#   bash scripts/demo.sh [--keep]
#
# Builds what it needs into build-demo/ of the repository and runs in a
# fresh scratch folder, removed at the end unless --keep is given. Installs
# the Debian packages it needs when they are missing (with sudo unless root).
set -euo pipefail

keep=false
case "${1:-}" in
  "") ;;
  --keep) keep=true ;;
  *) echo "usage: bash scripts/demo.sh [--keep]" >&2; exit 1 ;;
esac

repo=$(cd "$(dirname "$0")/.." && pwd)
build="$repo/build-demo"

source "$repo/scripts/need-packages.sh"
need_packages cmake make g++ libgtest-dev zip unzip

echo "== Building rxgate, txgate and the demo tools into $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target rxgate txgate hudson_scan door_sample door_show >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duetlink-demo.XXXXXX")
if $keep; then
  trap 'echo "The boards are kept in $scratch"' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi

# The boards: the checked-in files, and the binary door files made from
# their readable sources (NAME.txt gives NAME).
for board in A B; do
  mkdir -p "$scratch/$board/msgbase" "$scratch/$board/inbound"
  for file in "$repo/demo/boards/$board"/*; do
    name=$(basename "$file")
    case "$name" in
      profile.3pr.txt) "$build/demo/tools/door_sample" profile "$file" "$scratch/$board/profile.3pr" ;;
      match.3cl.txt) "$build/demo/tools/door_sample" classified "$file" "$scratch/$board/match.3cl" ;;
      post.dat.txt) "$build/demo/tools/door_sample" post "$file" "$scratch/$board/post.dat" ;;
      *) cp -p "$file" "$scratch/$board/$name" ;;
    esac
  done
done

export PATH="$build/demo/scanner:$PATH"
export TERM=dumb

echo
echo "== Board A: what the door exported"
(cd "$scratch/A" && ls -l profile.3pr match.3cl ./*.3SG | sed 's/^/   /')
echo
echo "== Board A: txgate GATE.CFG"
(cd "$scratch/A" && "$build/outbound/txgate" GATE.CFG)
echo
echo "== Board B: its incoming folder after A's scanner"
(cd "$scratch/B/inbound" && ls -l | sed -n '2,$s/^/   /p')
echo
echo "== Board B: rxgate GATE.CFG"
(cd "$scratch/B" && "$build/inbound/rxgate" GATE.CFG)

echo
echo "== What arrived at board B"
cd "$scratch/B"
"$build/demo/tools/door_show" profile profile.dat
"$build/demo/tools/door_show" classified match.ad
shopt -s nullglob
kept=(*.PEP)
if ((${#kept[@]} == 0)); then
  echo "No net message was kept." >&2
  exit 1
fi
for pep in "${kept[@]}"; do
  echo "Net message kept as $pep:"
  tr -d '\r\000' <"$pep" | sed 's/^/  | /'
done
echo
echo "Done: two profiles, one classified ad and one net message went from A to B."

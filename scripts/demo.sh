#!/usr/bin/env bash
# The road of door items between two sample boards, A (2:250/10) and
# B (2:250/20): txgate at A posts A's exported profiles, classified ad and
# net message into A's message base and runs A's SECHO.BAT, whose gatescan
# packs them into an ArcMail bundle in A's outbound; A's binkd calls B's
# binkd over 127.0.0.1 and sends it into B's inbound; rxgate at B unpacks
# the bundle and tosses the items into B's door files.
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
need_packages cmake make g++ libgtest-dev libxxhash-dev zip unzip binkd

echo "== Building rxgate, txgate, gatescan and the demo tools into $build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGATE_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target rxgate txgate gatescan door_sample door_show >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/duetlink-demo.XXXXXX")
# B's binkd runs while A calls it; it is stopped by its process number
# (its session child first) whatever happens.
server=""
stop_server() {
  [[ -n $server ]] || return 0
  local child
  for child in $(ps -o pid= --ppid "$server" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=""
}
if $keep; then
  trap 'stop_server; echo "The boards are kept in $scratch"' EXIT
else
  trap 'stop_server; rm -rf "$scratch"' EXIT
fi

# The boards: the checked-in files, and the binary door files made from
# their readable sources (NAME.txt gives NAME).
for board in A B; do
  mkdir -p "$scratch/$board/msgbase" "$scratch/$board/inbound" "$scratch/$board/outbound" \
    "$scratch/$board/insecure" "$scratch/$board/binkd-temp"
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

# Each binkd gets a port of 127.0.0.1 that is free now, so two demos side
# by side never reach each other.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
    echo $((20000 + RANDOM % 20000))
}
port_a=$(free_port)
port_b=$(free_port)
sed "s|@BOARD@|$scratch/A|g; s|@PORT@|$port_a|; s|@PEER_PORT@|$port_b|" "$repo/demo/binkd/A.conf" >"$scratch/A/binkd.conf"
sed "s|@BOARD@|$scratch/B|g; s|@PORT@|$port_b|; s|@PEER_PORT@|$port_a|" "$repo/demo/binkd/B.conf" >"$scratch/B/binkd.conf"

export PATH="$build/scanner:$PATH"
export TERM=dumb

echo
echo "== Board A: what the door exported"
(cd "$scratch/A" && ls -l profile.3pr match.3cl ./*.3SG | sed 's/^/   /')
echo
echo "== Board A: txgate GATE.CFG"
(cd "$scratch/A" && "$build/outbound/txgate" GATE.CFG)
echo
echo "== Board A: its outbound after gatescan"
(cd "$scratch/A/outbound" && ls -l | sed -n '2,$s/^/   /p' && sed 's/^/   00fa0014.flo: /' 00fa0014.flo)
echo
echo "== binkd: B listens on 127.0.0.1:$port_b, A calls 2:250/20"
binkd_bin=$(command -v binkd || echo /usr/sbin/binkd)
"$binkd_bin" -s "$scratch/B/binkd.conf" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do
  grep -q "servmgr listen on" "$scratch/B/binkd.log" 2>/dev/null && break
  sleep 0.1
done
"$binkd_bin" -p -P 2:250/20@fidonet "$scratch/A/binkd.conf" >/dev/null 2>&1 || true
# The calling binkd's exit status says nothing about the session: the file
# in B's inbound does.
for _ in $(seq 200); do
  [[ -n $(ls -A "$scratch/B/inbound") ]] && break
  sleep 0.1
done
stop_server
grep -hE 'sending|sent:|done \(' "$scratch/A/binkd.log" | sed 's/^/   A: /'
grep -hE 'receiving|rcvd:|done \(' "$scratch/B/binkd.log" | sed 's/^/   B: /'
echo
echo "== Board B: its incoming folder after the session"
(cd "$scratch/B/inbound" && ls -l | sed -n '2,$s/^/   /p')
if [[ -z $(ls -A "$scratch/B/inbound") ]]; then
  echo "Nothing arrived at B; binkd's logs:" >&2
  cat "$scratch/A/binkd.log" "$scratch/B/binkd.log" >&2
  exit 1
fi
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

#!/usr/bin/env bash
# Runs the benchmarks of rxgate, txgate and gatescan and prints one table. Every figure
# is a ratio measured in this same run against its reference, so the
# machine's own speed and noise cancel out.
#
#   bench/run.sh [--quick] [--runs N] [--build-dir DIR] [--dir DIR] [--no-txgate-run] [--only-scanner] [--only-rxgate]
#
# --quick         a tenth of the sizes, three runs each, no txgate run with
#                 its waits (a smoke check; the targets are set for the full sizes)
# --runs N        timed runs per command (default 5; the median is taken)
# --build-dir     where to build (default build-bench beside this directory)
# --dir DIR       make the scratch directory in DIR (default $TMPDIR or /tmp);
#                 put it on the file system the door directory lives on: the
#                 files the tosses make make the file system part of the figures
# --no-txgate-run leave out the whole txgate run of 100 profiles, which
#                 waits about 204 s by design
# --only-scanner  gatescan's rows alone (section 9): a minute, some 100 MB
#                 of scratch, so a small file system of its own will do
# --only-rxgate   rxgate's rows alone (sections 1 to 4 and its growth rows)
#
# Needs hyperfine, crashmail, GNU uudecode/uuencode (sharutils), zip/unzip,
# GNU time and strace (for the syncs' own time).
# Inputs are made in a scratch directory that is removed at the end; the
# full run needs about 3 GB of free disk there and scales the 1 GB packet
# down, saying so, when there is less.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-bench
RUNS=5
QUICK=0
TXGATE_RUN=1
ONLY_SCANNER=0
ONLY_RXGATE=0
while [ $# -gt 0 ]; do
  case $1 in
    --quick) QUICK=1; RUNS=3; TXGATE_RUN=0 ;;
    --runs) RUNS=$2; shift ;;
    --build-dir) BUILD=$2; shift ;;
    --dir) export TMPDIR=$2; shift ;;
    --no-txgate-run) TXGATE_RUN=0 ;;
    --only-scanner) ONLY_SCANNER=1 ;;
    --only-rxgate) ONLY_RXGATE=1; TXGATE_RUN=0 ;;
    *) echo "usage: $0 [--quick] [--runs N] [--build-dir DIR] [--dir DIR] [--no-txgate-run] [--only-scanner] [--only-rxgate]" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine crashmail uudecode uuencode zip unzip /usr/bin/time strace cmake; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool is missing (see the header of this script)" >&2; exit 1; }
done

# --- build ---------------------------------------------------------------
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" -j"$(nproc)" --target rxgate txgate gatescan bench_gen bench_post bench_encode bench_dupes >/dev/null
RXGATE=$BUILD/inbound/rxgate
TXGATE=$BUILD/outbound/txgate
GATESCAN=$BUILD/scanner/gatescan
GEN=$BUILD/bench/bench_gen

SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
cd "$SCRATCH"
export TERM=dumb  # rxgate and txgate write their plain transcript, to /dev/null

# An ext4 without a journal passes over every inode freed in the last half
# minute when it makes a file, so the tosses' temporary files cost far more
# there than on an ordinary (journalled) ext4.
FSDESC=$(df --output=fstype "$SCRATCH" | tail -1)
if [ "$FSDESC" = ext4 ]; then
  dev=$(basename "$(df --output=source "$SCRATCH" | tail -1)")
  if ls /proc/fs/jbd2/"$dev"-* >/dev/null 2>&1; then FSDESC="ext4 with a journal"; else FSDESC="ext4 without a journal"; fi
fi

# --- sizes ---------------------------------------------------------------
MB=$((1 << 20))
if [ $QUICK = 1 ]; then
  ECHO_BIG=20M ECHO_SMALL=2M PROFILES=2000 MIXED=2000 RSS_SIZES="1M 10M 100M" HUGE=10M
  SCAN_BASE=6000 SCAN_UNMOVED=100
else
  ECHO_BIG=200M ECHO_SMALL=20M PROFILES=20000 MIXED=20000 RSS_SIZES="1M 100M 1G" HUGE=100M
  SCAN_BASE=60000 SCAN_UNMOVED=1000
fi
NOTES=()
avail=$(df --output=avail -B1 "$SCRATCH" | tail -1)
# The largest packet lies there twice (the copy rxgate works on and removes);
# the other inputs and outputs take about 800 MB besides.
largest=$(echo "$RSS_SIZES" | awk '{print $NF}')
largest_bytes=$(numfmt --from=iec "$largest")
room=$(( (avail - 800 * MB) / 2 ))
if [ $ONLY_SCANNER = 0 ] && [ "$room" -lt "$largest_bytes" ]; then
  scaled=$(( room / MB ))M
  [ "$room" -gt $MB ] || { echo "run.sh: not enough free disk in $SCRATCH" >&2; exit 1; }
  NOTES+=("Only $((avail / MB)) MB free in $SCRATCH: the $largest packet of the memory figure was scaled down to $scaled.")
  RSS_SIZES=${RSS_SIZES% *}" $scaled"
fi

# --- helpers -------------------------------------------------------------
ROWS=()
# row FIGURE MEASURED REFERENCE RATIO TARGET: "<=x" or "<x", or "-" for a
# figure that only explains another
row() {
  local verdict=
  [ "$5" = - ] || verdict=$(awk -v r="$4" -v t="$5" 'BEGIN {
    op = substr(t, 1, 2) == "<=" ? "<=" : "<"; lim = substr(t, length(op) + 1) + 0;
    if (r == "n/a" || r == "") print "not measured"; else if ((op == "<=" && r + 0 <= lim) || (op == "<" && r + 0 < lim)) print "met"; else print "MISSED" }')
  ROWS+=("| $1 | $2 | $3 | $4 | $5 | $verdict |")
}
human() { echo "${1%?} ${1: -1}B"; }  # 20M -> 20 MB
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 == 0) print "n/a"; else printf "%.2f", a / b }'; }
secs() { awk -v s="$1" 'BEGIN { if (s < 1) printf "%.1f ms", s * 1000; else printf "%.2f s", s }'; }

# Median seconds of a command run with hyperfine (no shell), in the current
# directory; $PREPARE (if set) runs before each run, untimed.
median() {
  local csv=$SCRATCH/hyperfine.csv
  local args=(-N --style none --runs "$RUNS" --warmup 1 --export-csv "$csv")
  [ -n "${PREPARE:-}" ] && args+=(--prepare "$PREPARE")
  hyperfine "${args[@]}" "$1" >/dev/null 2>"$SCRATCH/hyperfine.err" || { cat "$SCRATCH/hyperfine.err" >&2; exit 1; }
  awk -F, 'NR == 2 { print $4 }' "$csv"
}

# A working directory for rxgate: the settings one level up, post.dat, and
# the packet as X.PKT. rxgate removes the packet it has read, so each run
# gets a fresh copy.
settings() {  # settings FILE MESSAGEPATH ARCMAILPATH
  printf 'Bench\r\nSysop\r\n2\r\n250\r\n10\r\n%s\r\n5\r\nN\r\nN\r\n%s\r\n' "$2" "$3" > "$1"
}
mkdir -p arcmail base
settings gate.cfg "$SCRATCH/base" "$SCRATCH/arcmail"
"$GEN" post-dat post.dat >/dev/null
# Each packet gets a new directory (an ext4 directory never shrinks, and a
# large one is slower to search); between the runs on one packet it is
# emptied, not replaced, since hyperfine runs rxgate in it.
work_of() { echo "$SCRATCH/work.$(basename "$1" .pkt)"; }
rx_prepare() {  # rx_prepare PACKET: the command that readies its directory
  local work
  work=$(work_of "$1")
  mkdir -p "$work"
  # $STORE, when set, is the dupe store the run meets: synced, as a store
  # the last run wrote lies on disk (else the run's sync of it would also
  # write back the copy).
  echo "sh -c 'find $work -mindepth 1 -delete && cp $SCRATCH/post.dat $work/ && cp $1 $work/X.PKT${STORE:+ && cp $STORE $work/.rxgate.dupes && sync $work/.rxgate.dupes}'"
}
rx_median() {  # rx_median PACKET
  local work
  work=$(work_of "$1")
  PREPARE=$(rx_prepare "$1")
  eval "$PREPARE"
  (cd "$work" && "$RXGATE" ../gate.cfg >/dev/null) || { echo "run.sh: rxgate failed on $1" >&2; exit 1; }
  (cd "$work" && median "$RXGATE ../gate.cfg")
}
# rxgate on PACKET and a reference command taken in turn, one run of each
# at a time (after one of each untimed), so that the machine's load as it
# comes and goes falls on both alike: sets T_RX and T_REF to their medians.
# REFERENCE-PREPARE (if given) runs before each run of the reference,
# untimed: a fresh copy of its input, as rxgate gets one of the packet, so
# that both read a file just written by cp (the kernel keeps one written
# by cp in larger pieces of page cache than one bench_gen wrote, and
# reads it faster).
one_run() {  # one_run DIR COMMAND: seconds of one run, after $PREPARE if set
  local csv=$SCRATCH/one.csv
  local args=(-N --style none --runs 1 --export-csv "$csv")
  [ -n "${PREPARE:-}" ] && args+=(--prepare "$PREPARE")
  (cd "$1" && hyperfine "${args[@]}" "$2" >/dev/null 2>"$SCRATCH/hyperfine.err") || { cat "$SCRATCH/hyperfine.err" >&2; exit 1; }
  awk -F, 'NR == 2 { print $4 }' "$csv"
}
middle() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
in_turn() {  # in_turn PACKET REFERENCE-COMMAND [REFERENCE-PREPARE]
  local work prep refprep=${3:-} i rx=() ref=()
  work=$(work_of "$1")
  prep=$(rx_prepare "$1")
  for ((i = 0; i <= RUNS; i++)); do
    local a b
    a=$(PREPARE=$prep one_run "$work" "$RXGATE ../gate.cfg")
    b=$(PREPARE=$refprep one_run "$SCRATCH" "$2")
    [ $i = 0 ] && continue
    rx+=("$a")
    ref+=("$b")
  done
  T_RX=$(printf '%s\n' "${rx[@]}" | middle)
  T_REF=$(printf '%s\n' "${ref[@]}" | middle)
}
# The syncs rxgate makes before it removes the packets (fsync, fdatasync,
# syncfs), from the system calls themselves: "CALLS SECONDS", the wall time
# spent in them (strace -c -w; strace slows the rest of the run, not them).
syncs_of() {  # syncs_of PACKET
  eval "$(rx_prepare "$1")"
  (cd "$(work_of "$1")" && strace -f -c -w -e trace=fsync,fdatasync,syncfs -o "$SCRATCH/syncs" "$RXGATE" ../gate.cfg >/dev/null)
  awk '$NF == "total" { calls = $4; seconds = $2 } END { print calls + 0, seconds + 0 }' "$SCRATCH/syncs"
}
# row_syncs LABEL PACKET SECONDS-OF-ITS-RUN
row_syncs() {
  local calls seconds
  read -r calls seconds < <(syncs_of "$2")
  row "... $1: the syncs around the packet's removal ($calls here: an \`fsync\` of each door file written and of the directory, or one \`syncfs\`; \`strace -c -w\`) / rxgate's whole run on it" \
    "$(secs "$seconds")" "$(secs "$3")" "$(ratio "$seconds" "$3")" "-"
}
# What the last run on a packet left: count PACKET PATTERN, size_of PACKET FILE
count() { find "$(work_of "$1")" -maxdepth 1 -name "$2" | wc -l; }
size_of() { stat -c %s "$(work_of "$1")/$2" 2>/dev/null || echo 0; }

echo "Generating inputs in $SCRATCH ..." >&2
"$GEN" echomail echo_big.pkt --size "$ECHO_BIG" >/dev/null
"$GEN" echomail echo_small.pkt --size "$ECHO_SMALL" >/dev/null
"$GEN" profiles profiles.pkt --messages "$PROFILES" >/dev/null
"$GEN" profiles profiles_small.pkt --messages $((PROFILES / 10)) >/dev/null
"$GEN" uu-payloads payloads.uue --messages "$PROFILES" >/dev/null
"$GEN" mixed mixed.pkt --messages "$MIXED" >/dev/null
"$GEN" mixed mixed_small.pkt --messages $((MIXED / 10)) >/dev/null

# Sections 1 to 8 are rxgate's and txgate's.
if [ $ONLY_SCANNER = 0 ]; then
# --- 1. reading ordinary echomail against cat ----------------------------
echo "rxgate on $ECHO_BIG of ordinary echomail, and cat, in turn ..." >&2
mkdir -p ref
in_turn "$SCRATCH/echo_big.pkt" "cat $SCRATCH/ref/X.PKT" "cp $SCRATCH/echo_big.pkt $SCRATCH/ref/X.PKT"
rm -f ref/X.PKT
t_echo=$T_RX t_cat=$T_REF
PREPARE=
row "rxgate, $(human $ECHO_BIG) packet of ordinary echomail / \`cat PACKET > /dev/null\` (in turn, each on a fresh \`cp\` of it)" \
  "$(secs "$t_echo")" "$(secs "$t_cat")" "$(ratio "$t_echo" "$t_cat")" "<=1.5"
# rxgate ends by removing the packet; on its own that is a good part of the figure.
mkdir -p rm
PREPARE="cp $SCRATCH/echo_big.pkt $SCRATCH/rm/X.PKT"
t_rm=$(median "rm -f $SCRATCH/rm/X.PKT")
PREPARE=
row "... removing the packet alone (\`rm\` of a fresh copy, as rxgate does at the end) / \`cat\`" \
  "$(secs "$t_rm")" "$(secs "$t_cat")" "$(ratio "$t_rm" "$t_cat")" "-"
row_syncs "ordinary echomail" "$SCRATCH/echo_big.pkt" "$t_echo"
t_echo_small=$(rx_median "$SCRATCH/echo_small.pkt")

# --- 2. gateway profiles against GNU uudecode ----------------------------
echo "rxgate on $PROFILES profile messages, GNU uudecode, in turn ..." >&2
in_turn "$SCRATCH/profiles.pkt" "uudecode -o $SCRATCH/payloads.out $SCRATCH/ref/payloads.uue" "cp $SCRATCH/payloads.uue $SCRATCH/ref/payloads.uue"
rm -f ref/payloads.uue
t_prof=$T_RX t_uu=$T_REF
[ "$(size_of profiles.pkt profile.dat)" = $((PROFILES * 990)) ] || { echo "run.sh: not every profile was tossed" >&2; exit 1; }
PREPARE=
row "rxgate, $PROFILES gateway profile messages / GNU \`uudecode\` of the same payloads as one file (in turn, each on a fresh \`cp\` of its input)" \
  "$(secs "$t_prof")" "$(secs "$t_uu")" "$(ratio "$t_prof" "$t_uu")" "<=1.5"
row_syncs "$PROFILES profiles" "$SCRATCH/profiles.pkt" "$t_prof"
t_prof_small=$(rx_median "$SCRATCH/profiles_small.pkt")

# --- 2b. the dupe check ---------------------------------------------------
# The same profiles against a store holding a year's entries of other
# messages, and against an empty one; the check on its own from bench_dupes.
echo "rxgate on $PROFILES profiles against an empty and a full dupe store, bench_dupes ..." >&2
"$GEN" dupe-store "$SCRATCH/full.dupes" --entries 245760 >/dev/null
"$GEN" dupe-store "$SCRATCH/empty.dupes" --entries 0 >/dev/null
t_prof_empty=$(STORE=$SCRATCH/empty.dupes rx_median "$SCRATCH/profiles.pkt")
t_prof_full=$(STORE=$SCRATCH/full.dupes rx_median "$SCRATCH/profiles.pkt")
[ "$(size_of profiles.pkt profile.dat)" = $((PROFILES * 990)) ] || { echo "run.sh: not every profile was tossed against the full store" >&2; exit 1; }
row "rxgate, $PROFILES profiles against a dupe store of a year's entries (245,760, all it counts) / against an empty store" \
  "$(secs "$t_prof_full")" "$(secs "$t_prof_empty")" "$(ratio "$t_prof_full" "$t_prof_empty")" "<=1.1"
BENCH_PACKET=$SCRATCH/profiles.pkt TMPDIR=$SCRATCH "$BUILD/bench/bench_dupes" > dupes.txt 2>&1
gb_seconds() { awk -v t="$1" 'BEGIN { split(t, f, " "); n = f[1]; u = f[2];
  printf "%.6f", u == "ns" ? n / 1e9 : u == "us" ? n / 1e6 : u == "ms" ? n / 1e3 : n }'; }
scan=$(gb_seconds "$(awk '$1 ~ /^BM_MsgidScan\/.*_median$/ { print $2, $3 }' dupes.txt)")
# The store's entries and those of them after its base: a tail of 100, or
# one this run's messages push past the most it keeps, so that the run lays
# a new base (one run in every few of this size).
for store in 0/0 245760/100 245760/32668; do
  check=$(gb_seconds "$(awk -v e="$store" '$1 ~ "^BM_DupeCheck/" e "/.*_median$" { print $2, $3 }' dupes.txt)")
  whole=$t_prof_empty; words="an empty store"; target="<=0.05"
  [ "$store" = 0/0 ] || { whole=$t_prof_full; words="a year's store"; }
  [ "$store" != 245760/32668 ] || { words="a year's store, this run laying a new base"; target=-; }
  cost=$(awk -v a="$scan" -v b="$check" 'BEGIN { print a + b }')
  row "... the dupe check of the $PROFILES messages against $words (MSGID found, identity, lookup, the store written and synced; bench_dupes) / rxgate's whole run on them" \
    "$(secs "$cost")" "$(secs "$whole")" "$(ratio "$cost" "$whole")" "$target"
done

# --- 3. mixed messages against crashmail ----------------------------------
echo "rxgate and crashmail on $MIXED mixed messages ..." >&2
t_mixed=$(rx_median "$SCRATCH/mixed.pkt")
kept_pep=$(count mixed.pkt '*.PEP')
[ "$(size_of mixed.pkt profile.dat)" = $((MIXED * 3 / 10 * 990)) ] && [ "$(size_of mixed.pkt match.ad)" = $((MIXED / 10 * 480)) ] ||
  { echo "run.sh: not every item of the mixed packet was tossed" >&2; exit 1; }
t_mixed_small=$(rx_median "$SCRATCH/mixed_small.pkt")

CM=$SCRATCH/crashmail
mkdir -p "$CM"/inbound "$CM"/outbound "$CM"/tmp
{
  echo "SYSOP \"Bench Sysop\""
  echo "LOGFILE \"$CM/crashmail.log\""
  echo "LOGLEVEL 2"
  echo "DUPEFILE \"$CM/dupes\" 200000"
  echo "DUPEMODE KILL"
  echo "DEFAULTZONE 2"
  echo "INBOUND \"$CM/inbound\""
  echo "OUTBOUND \"$CM/outbound\""
  echo "TEMPDIR \"$CM/tmp\""
  echo "CREATEPKTDIR \"$CM/tmp\""
  echo "PACKETDIR \"$CM/outbound\""
  echo "STATSFILE \"$CM/crashmail.stats\""
  echo "AKA 2:250/10"
  echo "DOMAIN \"FidoNet\""
  echo "NODE 2:250/20 \"\" \"\""
  echo "AREA \"BAD\" 2:250/10 JAM \"$CM/msg/BAD\""
  for area in FIDO.CHAT LOCAL.SYSOP MODEM.TALK SINGLES COOKING HAM.RADIO DUETLINK; do
    echo "AREA \"$area\" 2:250/10 JAM \"$CM/msg/$area\""
    echo "EXPORT 2:250/20"
  done
} > "$CM/crashmail.prefs"
PREPARE="sh -c 'rm -rf $CM/msg $CM/dupes $CM/crashmail.log && mkdir $CM/msg && cp $SCRATCH/mixed.pkt $CM/inbound/00000001.pkt'"
eval "$PREPARE"
crashmail SETTINGS "$CM/crashmail.prefs" TOSS NOSECURITY >/dev/null
grep -q "Imported messages: *$MIXED " "$CM/crashmail.log" || { echo "run.sh: crashmail did not import every message" >&2; exit 1; }
t_crash=$(cd "$CM" && median "crashmail SETTINGS $CM/crashmail.prefs TOSS NOSECURITY")
PREPARE=
row "rxgate, $MIXED mixed messages (half ordinary; $((MIXED * 3 / 10)) profiles, $((MIXED / 10)) ads, $((MIXED / 10)) net messages, $kept_pep kept) / \`crashmail\` tossing them into JAM areas" \
  "$(secs "$t_mixed")" "$(secs "$t_crash")" "$(ratio "$t_mixed" "$t_crash")" "<=0.15"
row_syncs "$MIXED mixed messages" "$SCRATCH/mixed.pkt" "$t_mixed"

# --- 4. peak memory -------------------------------------------------------
echo "rxgate's peak memory ..." >&2
peak() {  # peak PACKET -> KiB
  eval "$(rx_prepare "$1")"
  (cd "$(work_of "$1")" && /usr/bin/time -f %M -o "$SCRATCH/rss" "$RXGATE" ../gate.cfg >/dev/null)
  cat "$SCRATCH/rss"
}
rss_list=()
for size in $RSS_SIZES; do
  "$GEN" echomail rss.pkt --size "$size" >/dev/null
  kib=$(peak "$SCRATCH/rss.pkt")
  rm -f rss.pkt
  rss_list+=("$kib")
  row "rxgate peak resident memory, $(human $size) packet of ordinary echomail" "$((kib / 1024)).$(( (kib % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib" 16384)" "<1"
done
"$GEN" huge huge.pkt --size "$HUGE" >/dev/null
kib=$(peak "$SCRATCH/huge.pkt"); rss_list+=("$kib")
row "rxgate peak resident memory, one $(human $HUGE) ordinary message" "$((kib / 1024)).$(( (kib % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib" 16384)" "<1"
"$GEN" huge huge.pkt --size "$HUGE" --gateway >/dev/null
kib=$(peak "$SCRATCH/huge.pkt"); rss_list+=("$kib")
row "rxgate peak resident memory, one $(human $HUGE) gateway profile message" "$((kib / 1024)).$(( (kib % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib" 16384)" "<1"
"$GEN" huge huge.pkt --size "$HUGE" --net-message >/dev/null
kib=$(peak "$SCRATCH/huge.pkt"); rss_list+=("$kib")
[ "$(count huge.pkt '*.PEP')" = 1 ] || { echo "run.sh: the huge net message was not kept" >&2; exit 1; }
rm -f huge.pkt "$(work_of huge.pkt)"/*.PEP
row "rxgate peak resident memory, one $(human $HUGE) net message for a member (kept as a .PEP file)" "$((kib / 1024)).$(( (kib % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib" 16384)" "<1"
# With a year's dupe store: its entries are held while the packets are read.
kib_empty=$(STORE=$SCRATCH/empty.dupes peak "$SCRATCH/profiles.pkt")
kib_full=$(STORE=$SCRATCH/full.dupes peak "$SCRATCH/profiles.pkt")
row "rxgate peak resident memory, $PROFILES profiles against a dupe store of a year's entries" "$((kib_full / 1024)).$(( (kib_full % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib_full" 16384)" "<1"
row "... the same against an empty store" "$((kib_empty / 1024)).$(( (kib_empty % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib_empty" 16384)" "<1"
# One packet of gateway profiles at three sizes: the identities of its
# messages go into the dupe store while it is read, so what the run holds
# does not grow with it.
for n in $((PROFILES / 10)) $PROFILES $((PROFILES * 10)); do
  "$GEN" profiles rssprof.pkt --messages "$n" >/dev/null
  kib=$(peak "$SCRATCH/rssprof.pkt")
  rm -f rssprof.pkt "$(work_of rssprof.pkt)"/profile.dat
  row "rxgate peak resident memory, one packet of $n gateway profiles" "$((kib / 1024)).$(( (kib % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib" 16384)" "<1"
done
# Flat: a thousand times the input (and one message of 100 MB) adds no
# more than the allocator's noise to what the smallest packet needs.
hi=$(printf '%s\n' "${rss_list[@]}" | sort -n | tail -1)
row "... flat: the largest peak of these / the peak on the $(human "${RSS_SIZES%% *}") packet" \
  "$((hi / 1024)).$(( (hi % 1024) * 10 / 1024 )) MB" "$((rss_list[0] / 1024)).$(( (rss_list[0] % 1024) * 10 / 1024 )) MB" \
  "$(ratio "$hi" "${rss_list[0]}")" "<=1.25"

if [ $ONLY_RXGATE = 0 ]; then
# --- 5. and 6. txgate's posting and encoder (Google Benchmark) -----------
# The medians of the repetitions, as for the other figures: "VALUE UNIT".
gb_ratio() {
  awk -v a="$1" -v b="$2" 'function s(t,  n, u) { split(t, f, " "); n = f[1]; u = f[2];
      return u == "ns" ? n / 1e9 : u == "us" ? n / 1e6 : u == "ms" ? n / 1e3 : n }
    BEGIN { if (a == "" || b == "" || s(b) == 0) print "n/a"; else printf "%.2f", s(a) / s(b) }'
}
echo "txgate's posting and encoder (Google Benchmark) ..." >&2
TMPDIR=$SCRATCH "$BUILD/bench/bench_post" > post.txt 2>&1
post_big=$(awk '$1 ~ /^BM_PostInto60000MessageBase\/.*_median$/ { print $2, $3 }' post.txt)
post_empty=$(awk '$1 ~ /^BM_PostIntoEmptyBase\/.*_median$/ { print $2, $3 }' post.txt)
row "txgate posting one profile into a base of 60,000 messages / into an empty base (bench_post)" \
  "${post_big:-?}" "${post_empty:-?}" "$(gb_ratio "$post_big" "$post_empty")" "<=1.2"
TMPDIR=$SCRATCH "$BUILD/bench/bench_encode" > encode.txt 2>&1
enc_ours=$(awk '$1 ~ /^BM_UuencodeFile\/.*_median$/ { print $2, $3 }' encode.txt)
enc_gnu=$(awk '$1 ~ /^BM_GnuUuencode\/.*_median$/ { print $2, $3 }' encode.txt)
row "txgate's encoder on a 100 MB file / GNU \`uuencode\` (bench_encode)" \
  "${enc_ours:-?}" "${enc_gnu:-?}" "$(gb_ratio "$enc_ours" "$enc_gnu")" "<=1"

# Posting a large item, without and with the syncs of its run; the syncs of
# a run's batch of postings on their own (made once per run, however many
# items it posts), with their number.
post_1mb=$(awk '$1 ~ /^BM_PostMegabyteItem\/.*_median$/ { print $2, $3 }' post.txt)
post_1mb_synced=$(awk '$1 ~ /^BM_PostMegabyteItemWithTheRunsSyncs\/.*_median$/ { print $2, $3 }' post.txt)
cp_1mb=$(awk '$1 ~ /^BM_CpMegabyteItem\/.*_median$/ { print $2, $3 }' post.txt)
cp_1mb_fsync=$(awk '$1 ~ /^BM_CpMegabyteItemAndFsync\/.*_median$/ { print $2, $3 }' post.txt)
post_1mb_syncs=$(awk '$1 ~ /^BM_PostMegabyteItemWithTheRunsSyncs\/.*_median$/ { print $NF }' post.txt)
row "txgate posting an item file of 1 MB / \`cp\` of that file (bench_post)" \
  "${post_1mb:-?}" "${cp_1mb:-?}" "$(gb_ratio "$post_1mb" "$cp_1mb")" "<=2"
row "... the same with the syncs of its run (a run that posts only it) / \`cp\` of that file" \
  "${post_1mb_synced:-?}" "${cp_1mb:-?}" "$(gb_ratio "$post_1mb_synced" "$cp_1mb")" "-"
row "... the same with the ${post_1mb_syncs:-?} syncs of its run / \`cp\` of that file followed by one fsync" \
  "${post_1mb_synced:-?}" "${cp_1mb_fsync:-?}" "$(gb_ratio "$post_1mb_synced" "$cp_1mb_fsync")" "<=2.5"
syncs=$(awk '$1 ~ /^BM_SyncsOfARun\/.*_median$/ { print $2, $3 }' post.txt)
sync_count=$(awk '$1 ~ /^BM_SyncsOfARun\/.*_median$/ { print $NF }' post.txt)
row "... txgate's syncs of a run that posts (${sync_count:-?} syncs, once per run: the base's file system for the batch record and its names, again for the 4 base files and the record, the counters, the journal) / posting one profile" \
  "${syncs:-?}" "${post_empty:-?}" "$(gb_ratio "$syncs" "$post_empty")" "-"

# Peak memory of a whole txgate run on one large item file: the item is
# read a chunk at a time, so neither the refused 64 MiB of empty lines nor
# the posted 1 MB item may take more than 16 MB.
tx_peak() {  # tx_peak ITEM-BYTES-COMMAND: peak KiB of txgate posting it
  rm -rf txmem txmembase && mkdir -p txmem txmembase
  settings txm.cfg "$SCRATCH/txmembase" "$SCRATCH/arcmail"
  eval "$1" > txmem/BIG.PRO
  # It ends with 1 (refused) or 2 (no scanner here); time then puts a line
  # saying so before the figure.
  (cd txmem && /usr/bin/time -f %M -o "$SCRATCH/rss" "$TXGATE" ../txm.cfg </dev/null >/dev/null) || true
  tail -1 "$SCRATCH/rss"
}
kib=$(tx_peak "head -c $((64 * MB)) /dev/zero | tr '\\0' '\\n'")
row "txgate peak memory on an item file of 64 MiB of empty lines (refused) / 16 MB" \
  "$((kib / 1024)).$(( (kib % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib" $((16 * 1024)))" "<1"
kib=$(tx_peak "awk 'BEGIN { while (n < 1048576) { print \"+M\" sprintf(\"%60s\", \"\"); n += 63 } }'")
row "txgate peak memory posting an item file of 1 MB / 16 MB" \
  "$((kib / 1024)).$(( (kib % 1024) * 10 / 1024 )) MB" "16 MB" "$(ratio "$kib" $((16 * 1024)))" "<1"

fi

# --- 7. growth --------------------------------------------------------------
row "growth: rxgate on $(human $ECHO_BIG) / on $(human $ECHO_SMALL) of ordinary echomail" \
  "$(secs "$t_echo")" "$(secs "$t_echo_small")" "$(ratio "$t_echo" "$t_echo_small")" "<=11"
row "growth: rxgate on $PROFILES / on $((PROFILES / 10)) profile messages" \
  "$(secs "$t_prof")" "$(secs "$t_prof_small")" "$(ratio "$t_prof" "$t_prof_small")" "<=11"
row "growth: rxgate on $MIXED / on $((MIXED / 10)) mixed messages" \
  "$(secs "$t_mixed")" "$(secs "$t_mixed_small")" "$(ratio "$t_mixed" "$t_mixed_small")" "<=11"

# --- 8. a whole txgate run: its waits and the rest -------------------------
if [ $TXGATE_RUN = 1 ]; then
  echo "txgate on 100 profiles into a base of 60,000 messages (waits about 204 s) ..." >&2
  mkdir -p txwork
  "$GEN" hudson txbase --messages 60000 >/dev/null
  "$GEN" profile-export txwork/profile.3pr --records 100 >/dev/null
  settings tx.cfg "$SCRATCH/txbase" "$SCRATCH/arcmail"
  # No scanner here, so txgate keeps the base and ends with status 2.
  start=$(date +%s.%N)
  (cd txwork && "$TXGATE" ../tx.cfg </dev/null >/dev/null) || [ $? = 2 ]
  end=$(date +%s.%N)
  # The waits: the settings pause of 4 s and two 1 s clock-name waits per profile.
  waits=204
  above=$(awk -v s="$start" -v e="$end" -v w="$waits" 'BEGIN { print e - s - w }')
  row "txgate run of 100 profiles into a 60,000-message base: time above its ${waits} s of waits / the waits" \
    "$(secs "$above")" "${waits} s" "$(awk -v a="$above" -v w="$waits" 'BEGIN { printf "%.2f %%", 100 * a / w }')" "-"
fi

fi

if [ $ONLY_RXGATE = 0 ]; then
# --- 9. gatescan: a large base with a few messages waiting -------------------
echo "gatescan on a $SCAN_BASE-message base with $SCAN_UNMOVED unmoved, cat of the base, zip ..." >&2
# scan_base NAME MESSAGES: a base whose last SCAN_UNMOVED messages wait on
# board 1, and the command that resets a working copy before each run (the
# scan marks the messages moved and leaves a bundle). The copy is synced,
# as txgate leaves the base, and gets the MSGID record of a scan before,
# whose SCAN_UNMOVED messages are moved: a scan in its steady state, which
# makes those marks durable before its record lets them go. The serial file
# the scans share stays in the folder, as it does on a node.
scan_base() {
  "$GEN" hudson "$SCRATCH/$1.orig" --messages "$2" --board 1 --unmoved "$SCAN_UNMOVED" >/dev/null
  awk -v n="$SCAN_UNMOVED" 'BEGIN { print "highest 00000001"; for (i = 1; i <= n; ++i) printf "1 %d 0000000000000000 00000001\n", i }' \
    >"$SCRATCH/$1.orig/gatescan.msgids"
  mkdir -p "$SCRATCH/$1" "$SCRATCH/$1.out"
  echo "sh -c 'cp $SCRATCH/$1.orig/* $SCRATCH/$1/ && find $SCRATCH/$1.out -mindepth 1 ! -name gatescan.serial -delete && sync $SCRATCH/$1/*'"
}
scan_cmd() {
  echo "$GATESCAN --base $SCRATCH/$1 --board 1 --area DUETLINK --address 2:250/10 --uplink 2:250/20 --folder $SCRATCH/$1.out"
}
PREPARE=$(scan_base scan "$SCAN_BASE")
eval "$PREPARE"
$(scan_cmd scan) >/dev/null || { echo "run.sh: gatescan failed" >&2; exit 1; }
bundle=$(find "$SCRATCH/scan.out" -maxdepth 1 -name '0000FFF6.*')
[ "$(unzip -p "$bundle" | grep -a -o 'AREA:DUETLINK' | wc -l)" = "$SCAN_UNMOVED" ] ||
  { echo "run.sh: gatescan did not send every unmoved message" >&2; exit 1; }
mkdir -p scanpkt && (cd scanpkt && unzip -o -j -qq "$bundle")
# The scan, cat and zip taken in turn, one run of each at a time (after one
# of each untimed), so that the machine's load as it comes and goes falls
# on all three alike; each round's reference is its cat plus its zip.
scan_prep=$PREPARE
scans=() refs=() cats=()
for ((i = 0; i <= RUNS; i++)); do
  a=$(PREPARE=$scan_prep one_run "$SCRATCH" "$(scan_cmd scan)")
  b=$(PREPARE= one_run "$SCRATCH" "cat $(echo "$SCRATCH"/scan/MSG*.BBS)")
  c=$(PREPARE="rm -f $SCRATCH/ref.mo0" one_run "$SCRATCH" "zip -j -q $SCRATCH/ref.mo0 $(echo "$SCRATCH"/scanpkt/*.pkt)")
  [ $i = 0 ] && continue
  scans+=("$a")
  cats+=("$b")
  refs+=("$(awk -v b="$b" -v c="$c" 'BEGIN { print b + c }')")
done
PREPARE=
t_scan=$(printf '%s\n' "${scans[@]}" | middle)
t_scan_ref=$(printf '%s\n' "${refs[@]}" | middle)
t_cat_base=$(printf '%s\n' "${cats[@]}" | middle)
row "gatescan, $SCAN_UNMOVED unmoved of $SCAN_BASE messages into a zip bundle / (\`cat\` of the five base files + \`zip\` of its packet) (in turn)" \
  "$(secs "$t_scan")" "$(secs "$t_scan_ref")" "$(ratio "$t_scan" "$t_scan_ref")" "<=1.2"
row "... \`cat\` of the five base files alone / the reference" \
  "$(secs "$t_cat_base")" "$(secs "$t_scan_ref")" "$(ratio "$t_cat_base" "$t_scan_ref")" "-"
# Memory: the same messages waiting in a base a tenth as large.
scan_peak() {
  eval "$(scan_base "$1" "$2")"
  /usr/bin/time -f %M -o "$SCRATCH/rss" $(scan_cmd "$1") >/dev/null
  cat "$SCRATCH/rss"
}
kib_big=$(scan_peak scanrss "$SCAN_BASE")
kib_small=$(scan_peak scanrss_small $((SCAN_BASE / 10)))
row "gatescan's peak memory, $SCAN_BASE-message base / a base of $((SCAN_BASE / 10)) with the same $SCAN_UNMOVED waiting" \
  "$((kib_big / 1024)).$(( (kib_big % 1024) * 10 / 1024 )) MB" "$((kib_small / 1024)).$(( (kib_small % 1024) * 10 / 1024 )) MB" \
  "$(ratio "$kib_big" "$kib_small")" "<=1.1"

fi

# --- table -------------------------------------------------------------------
echo
echo "Machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo); $RUNS runs per command, median"
echo "Scratch: $SCRATCH on $FSDESC"
echo "Build: $(cd "$ROOT" && git rev-parse --short HEAD 2>/dev/null || echo unknown), $(awk -F= '/^CMAKE_BUILD_TYPE:/ { print $2 }' "$BUILD/CMakeCache.txt")"
echo
echo "| Figure | Measured | Reference | Ratio | Target | |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${ROWS[@]}"
for note in "${NOTES[@]}"; do echo; echo "Note: $note"; done

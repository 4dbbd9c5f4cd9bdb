#!/usr/bin/env bash
# The node set up in one step from the Debian package, then run: on a
# fresh install (Debian's own binkd configuration, no crashmail settings,
# none of the node's folders), "echogate-node --setup" with the node's and
# the uplink's addresses, the uplink's host, the session password on
# standard input and the sysop's name writes every file so that the check
# passes (node.conf with the node's folder of bundles, which GATE.CFG and
# crashmail name, and the time limits the run reads); run again, it
# changes nothing; --check refuses each of a table of changes to what it
# wrote. The node then exchanges bundles
# both ways with an uplink (a second binkd on 127.0.0.1 whose board packed
# two profiles for it), "--status" shows a quiet node (exit status 0), and
# after a run that kept a bundle no archiver knows, the kept bundle and the
# step that kept it (exit status 2), and a bundle a killed run left in the
# node's folder. Last, a door folder the node's user
# cannot write: the run refuses it before doing anything, and rxgate's own
# log names the folder, the user and the mend.
#
#   node_setup.sh [--system] DEB TOOLS
#
# --system installs DEB with apt (as root; CI does), lets --setup make the
# board's user bbs and runs the node as ftn; it purges the package and
# removes bbs (when it made it) at the end. Without it DEB is unpacked into
# a scratch root and the test's own user is both (ftn, when that is root). The node's paths lie
# below a scratch folder either way. TOOLS holds door_sample of a build.
set -euo pipefail

system=false
if [[ ${1-} == --system ]]; then
  system=true
  shift
fi
deb=$(realpath "$1")
tools=$(realpath "$2")
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/tests/node/node_paths.sh"
source "$repo/tests/node/uplink.sh"
boards=$repo/demo/boards

s=$(mktemp -d "${TMPDIR:-/tmp}/echogate-setup-test.XXXXXX")
chmod 755 "$s"
# The board's user runs the door tools on the sample boards, and may not
# reach the clone (one in a 0700 folder): it runs copies in the scratch folder.
mkdir "$s/tools"
cp "$tools/door_sample" "$s/tools/"
cp -r "$boards" "$s/boards"
chmod -R a+rX "$s/tools" "$s/boards"
tools=$s/tools
boards=$s/boards
uplink_binkd=""
installed=false
made_bbs=false
cleanup() {
  stop_uplink_binkd
  if $made_bbs; then deluser --quiet bbs >/dev/null 2>&1 || true; fi
  if $installed; then DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq echogate >/dev/null || true; fi
  [[ -n ${KEEP-} ]] || rm -rf "$s"
}
trap cleanup EXIT

failed=0
check() {  # check WHAT COMMAND...: one check, said when it fails
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failed=$((failed + 1))
  fi
}
status_is() { [[ $1 == "$2" ]] || { echo "exit status $1, not $2:" >&2; cat "$3" >&2; return 1; }; }
says() { grep -q -F -e "$2" "$1" || { echo "no \"$2\" in $1:" >&2; cat "$1" >&2; return 1; }; }

if $system; then
  exec 8>/var/lock/echogate-node-test.lock
  flock 8
  if dpkg-query -W -f='${Status}' echogate 2>/dev/null | grep -q 'ok installed'; then
    echo "echogate is installed on this machine: the test would replace and purge it" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
  installed=true
  root=""
  getent passwd bbs >/dev/null || made_bbs=true
  node_user=ftn board_user=bbs
  as_node=(runuser -u ftn --)
  users=()
else
  root=$s/root
  dpkg-deb -x "$deb" "$root"
  # The node never runs as root: as root, ftn (binkd's) is both users.
  if [[ $(id -u) -eq 0 ]]; then
    getent passwd ftn >/dev/null || { echo "no user ftn: install binkd" >&2; exit 1; }
    node_user=ftn board_user=ftn
    as_node=(runuser -u ftn --)
  else
    node_user=$(id -un) board_user=$(id -un)
    as_node=()
  fi
  users=(--node-user "$node_user" --board-user "$board_user")
fi
node_script=$root/usr/sbin/echogate-node

# A fresh install: the package's /etc/echogate and Debian's own binkd
# configuration, every path moved below $n.
n=$s/node
mkdir -p "$n/etc/binkd"
cp -r "$root/etc/echogate" "$n/etc/echogate"
for file in node.conf GATE.CFG; do move_node_paths "$n" -i "$n/etc/echogate/$file"; done
move_node_paths "$n" /etc/binkd/binkd.cfg >"$n/etc/binkd/binkd.cfg"
debian_binkd=$(cat "$n/etc/binkd/binkd.cfg")
echo "node 2:5047/1@fidonet debian.example.org -" >"$n/etc/binkd/binkd.inc"
settings=$n/etc/echogate/node.conf
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password=Setup42

setup() {  # setup NAME: the one step, as root would run it; its status
  local status=0
  printf '%s\n' "$password" | env -i PATH=/usr/bin:/bin "$node_script" --setup --address 2:250/20 \
    --uplink 2:250/1 --host "127.0.0.1:$port" --sysop "Robin Hale" "${users[@]}" "$settings" \
    >"$s/$1.out" 2>&1 || status=$?
  echo "$status"
}

# 1. The set-up from a fresh install, and again.
status=$(setup setup1)
check "the set-up ends with status 0" status_is "$status" 0 "$s/setup1.out"
check "the set-up says the settings agree" says "$s/setup1.out" "the settings agree"
# node.conf is the one the run reads: the node's folder of bundles, where
# GATE.CFG and crashmail look, and each step's time limit.
node_bundles=$n/var/spool/ftn/echogate
check "node.conf names the node's folder of bundles" grep -qx "BUNDLES=$node_bundles" "$settings"
for limit in BINKD_TIME_LIMIT=600 RXGATE_TIME_LIMIT=900 CRASHMAIL_TIME_LIMIT=900 TXGATE_TIME_LIMIT=900; do
  check "node.conf has $limit" grep -qx "$limit" "$settings"
done
check "the set-up made the folder of bundles the node's user's" \
  test "$(stat -c '%U %a' "$node_bundles")" = "$node_user 755"
check "GATE.CFG's ArcMailPath is the folder of bundles" test "$(sed -n '10{s/\r$//;p}' "$n/etc/echogate/GATE.CFG")" = "$node_bundles"
check "crashmail tosses the folder of bundles" grep -qx "INBOUND \"$node_bundles\"" "$n/var/spool/ftn/crashmail/crashmail.prefs"
check "binkd's own configuration is kept" test "$(cat "$n/etc/binkd/binkd.cfg.before-echogate")" = "$debian_binkd"
check "binkd's include is the node's user's alone" \
  test "$(stat -c '%U %a' "$n/etc/binkd/binkd.inc")" = "$node_user 600"
check "the password stands in binkd's include only" \
  test "$(grep -r -l -F "$password" "$n" | grep -v -x -F "$n/etc/binkd/binkd.inc" | grep -c .)" -eq 0
door=$n/srv/bbs/duetlink
node_group=$(id -gn "$node_user")
check "the door directory is the board's user's, shared with the node's group" \
  test "$(stat -c '%U:%G %a' "$door")" = "$board_user:$node_group 2775"
if $system; then
  check "the set-up made the board's user, a member of ftn" bash -c 'id -nG bbs | grep -qw ftn'
  check "the log folder is ftn:adm 0750" test "$(stat -c '%U:%G %a' "$n/var/log/echogate")" = "ftn:adm 750"
fi
# binkd here: its log and pid file in the scratch folder, its calls from
# the loopback address (the sysop's own lines, which a set-up keeps).
printf 'log %s\npid-file %s\nbindaddr 127.0.0.1\n' "$n/binkd.log" "$n/binkd.pid" >>"$n/etc/binkd/binkd.cfg"
: >"$n/binkd.log"
[[ $node_user == "$(id -un)" ]] || chown "$node_user" "$n/binkd.log" "$n"
status=$(setup setup2)
check "the set-up run again ends with status 0" status_is "$status" 0 "$s/setup2.out"
check "the set-up run again changes nothing" says "$s/setup2.out" "nothing changed"
check "the set-up run again keeps the sysop's own binkd lines" grep -q '^bindaddr 127.0.0.1$' "$n/etc/binkd/binkd.cfg"

# 2. --check on the node the set-up wrote refuses each of a table of
# changes with a line that says what to change (each change undone after).
check_refuses() {  # check_refuses SAYS: --check ends with 1 and says it
  local status=0
  env -i PATH=/usr/bin:/bin "$node_script" --check "$settings" >"$s/check.out" 2>&1 || status=$?
  status_is "$status" 1 "$s/check.out" && says "$s/check.out" "$1"
}
binkd_cfg=$n/etc/binkd/binkd.cfg binkd_inc=$n/etc/binkd/binkd.inc
prefs=$n/var/spool/ftn/crashmail/crashmail.prefs
refusals=(
  "$binkd_cfg|s#^address .*#address 2:5047/999@fidonet#|has address 2:5047/999@fidonet, $settings has ADDRESS=2:250/20"
  "$binkd_inc|s#^node 2:250/1@#node 2:250/2@#|has no node line for the uplink 2:250/1 (it has 2:250/2@fidonet)"
  "$prefs|s#^AKA .*#AKA 2:250/10#|has no AKA 2:250/20"
  "$prefs|s#^AREA \"DUETLINK\" .*#AREA \"DUETLINK\" 2:250/10#|AREA \"DUETLINK\" names 2:250/10, none of its AKAs"
  "$prefs|s#^NETMAIL \"NETMAIL\" 2:250/20#NETMAIL \"NETMAIL\" 2:250/10#|NETMAIL \"NETMAIL\" names 2:250/10, none of its AKAs"
  "$prefs|s#^EXPORT .*#EXPORT 2:250/2#|does not name the uplink 2:250/1"
  "$prefs|s#^INBOUND .*#INBOUND \"$n/var/spool/ftn/inb\"#|has INBOUND \"$n/var/spool/ftn/inb\", $settings has BUNDLES=$node_bundles"
  "$n/etc/echogate/GATE.CFG|10s#/ftn/echogate\$#/ftn/inb#|line 10 (incoming ArcMail path) is $n/var/spool/ftn/inb"
  "$settings|s#^BUNDLES=.*#BUNDLES=$n/var/spool/ftn/inb#|has BUNDLES=$n/var/spool/ftn/inb, binkd's inbound"
  "$settings|s#^TXGATE_TIME_LIMIT=.*#TXGATE_TIME_LIMIT=00#|TXGATE_TIME_LIMIT=00 in $settings is not a whole number of seconds above 0"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r file script text <<<"$row"
  cp -p "$file" "$s/saved"
  sed -i -e "$script" "$file"
  check "--check refuses $file changed by '$script'" check_refuses "$text"
  cp -p "$s/saved" "$file"
done
for folder in var/spool/ftn/inb var/spool/ftn/echogate var/spool/ftn/outb srv/bbs/duetlink/msgbase var/log/echogate; do
  mode=$(stat -c %a "$n/$folder")
  chmod a-w "$n/$folder"
  check "--check refuses $folder that $node_user cannot write" check_refuses "$node_user cannot write "
  chmod "$mode" "$n/$folder"
done
check "--check passes again" bash -c 'env -i PATH=/usr/bin:/bin "$1" --check "$2" >/dev/null 2>&1' _ "$node_script" "$settings"

# The uplink 2:250/1: a board whose txgate and gatescan packed its door's
# two profiles for the node, and its binkd.
u=$s/uplink
mkdir -p "$u/board/msgbase" "$u/inb" "$u/insecure" "$u/outb" "$u/temp"
printf '%s\r\n' Lee Ward 2 250 1 msgbase 1 Y Y "$u/inb" >"$u/board/GATE.CFG"
cat >"$u/board/SECHO.BAT" <<EOS
#!/bin/sh
exec gatescan --base msgbase --board 1 --area DUETLINK --address 2:250/1 \\
  --uplink 2:250/20 --outbound $u/outb
EOS
chmod +x "$u/board/SECHO.BAT"
(
  cd "$u/board"
  "$tools/door_sample" profile "$boards/A/profile.3pr.txt" profile.3pr
  PATH=$root/usr/bin:$PATH "$root/usr/bin/txgate" GATE.CFG >"$u/txgate.out"
)
check "the uplink's bundle waits for the node" test -s "$u/outb/00fa0014.flo"
start_uplink_binkd "$u" "$port" 2:250/20 "$password"

# The node's door: a profile and an ad of the board's, made by its user.
as_board=()
[[ $board_user == "$(id -un)" ]] || as_board=(runuser -u "$board_user" --)
"${as_board[@]}" bash -c 'umask 002 && cd "$1" && "$2/door_sample" profile "$3/A/profile.3pr.txt" profile.3pr &&
  "$2/door_sample" post "$3/B/post.dat.txt" post.dat' _ "$door" "$tools" "$boards"

node_run() {  # node_run NAME: one run of the node as cron starts it; its status
  local status=0
  timeout 120 "${as_node[@]}" env -i PATH=/usr/bin:/bin "$node_script" "$settings" >"$s/$1.out" 2>&1 ||
    status=$?
  echo "$status"
}
node_status() {  # node_status NAME: --status as the node's user; its status
  local status=0
  "${as_node[@]}" env -i PATH=/usr/bin:/bin "$node_script" --status "$settings" >"$s/$1.out" 2>&1 || status=$?
  echo "$status"
}

# 3. The exchange both ways.
status=$(node_run exchange)
check "the exchange's run ends with status 0" status_is "$status" 0 "$s/exchange.out"
check "the node's door got the uplink's profiles" test "$(($(stat -c %s "$door/profile.dat") / 990))" -eq 2
bundles=("$u"/inb/*)
check "one bundle arrived at the uplink" test "${#bundles[@]}" -eq 1 -a -s "${bundles[0]}"
(cd "$u/board" && PATH=$root/usr/bin:$PATH "$root/usr/bin/rxgate" GATE.CFG >"$u/rxgate.out") ||
  check "rxgate at the uplink" false
check "the uplink's door got the node's profile" test -s "$u/board/profile.dat"
status=$(node_status quiet)
check "--status of a quiet node ends with status 0" status_is "$status" 0 "$s/quiet.out"
check "--status of a quiet node says so" says "$s/quiet.out" "Nothing waits on the sysop."
check "--status shows the last run's end" grep -q '^  echogate-node: .*, exit status 0$' "$s/quiet.out"
check "--status stays within 80 columns" test "$(awk '{ if (length($0) > 80) n++ } END { print n + 0 }' "$s/quiet.out")" -eq 0

# 4. A bundle no archiver knows: kept in .rxgate.unread, and --status says so.
junk=$n/var/spool/ftn/inb/0000fff6.mo0
head -c 200 /dev/zero | tr '\0' 'x' >"$junk"
[[ $node_user == "$(id -un)" ]] || chown "$node_user" "$junk"
status=$(node_run kept)
check "a kept bundle ends the run with status 2" status_is "$status" 2 "$s/kept.out"
status=$(node_status kept-status)
check "--status after a run that kept something ends with status 2" status_is "$status" 2 "$s/kept-status.out"
check "--status names the kept bundle" grep -q '^! bundles in .rxgate.unread: *1 bundle, oldest ' "$s/kept-status.out"
check "--status names rxgate's end" grep -q '^! rxgate: .*, exit status 2$' "$s/kept-status.out"
check "--status names the bundle crashmail set aside" \
  grep -q '^! bundles crashmail set aside: *1 bundle, oldest .* (.bad)$' "$s/kept-status.out"
check "... which lies in the node's folder of bundles" test -e "$node_bundles/0000fff6.mo0.bad"
# A run killed after it took a bundle leaves it in the node's folder, for
# the next run: --status counts it there.
cp "$n/var/spool/ftn/crashmail/crashmail.prefs" "$node_bundles/0000fff8.we0"
status=$(node_status taken-status)
check "--status counts the bundle in the node's folder" \
  grep -q '^  bundles in the node.s folder: *1 bundle, oldest ' "$s/taken-status.out"
rm "$node_bundles/0000fff8.we0"

# 5. A door folder the node's user cannot write (root writes every folder):
# the run refuses it before anything, and rxgate, run by hand, cannot make
# its work folder there for a ZIP bundle in the node's folder of bundles.
if $system; then
  chmod g-w "$door"
  status=$(node_run refused)
  check "a door ftn cannot write ends the run with status 1" status_is "$status" 1 "$s/refused.out"
  check "the run says the folder, the user and the mend" says "$s/refused.out" \
    "ftn cannot write the door directory $door (DOOR), bbs:ftn, mode 2755: mend it as root with: chgrp ftn $door && chmod 2775 $door"
  check "the refused run did nothing" bash -c '! grep -q "rxgate ended" <(sed -n "/ started with /h; / started with /!H; \${x;p}" "$1")' \
    _ "$n/var/log/echogate/node.log"
  echo "a packet" >"$s/00000001.pkt"
  zip -q -j "$node_bundles/0000fff7.tu0" "$s/00000001.pkt"
  chown ftn:ftn "$node_bundles/0000fff7.tu0"
  rx_log=$n/var/log/echogate/rxgate-by-hand.log
  (cd "$door" && runuser -u ftn -- "$root/usr/bin/rxgate" --log "$rx_log" "$n/etc/echogate/GATE.CFG" \
    >"$s/rx-by-hand.out" 2>&1) || true
  check "rxgate's log names the door folder, ftn and the mend" says "$rx_log" \
    "$door is bbs:ftn, mode 2755, and ftn may not make files in it; mend it as root with: chgrp ftn $door && chmod 2775 $door"
  check "rxgate's screen keeps its text" says "$s/rx-by-hand.out" "Error nr  70  occurred."
  chmod 2775 "$door"
fi

if ((failed)); then
  echo "node set-up: $failed check(s) failed; the set-up said:" >&2
  cat "$s/setup1.out" >&2
  exit 1
fi
echo "node set-up: one step from a fresh install, an exchange both ways, the status quiet and after a kept bundle"

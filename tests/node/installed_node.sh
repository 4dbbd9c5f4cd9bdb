#!/usr/bin/env bash
# The installed node, end to end: the Debian package's echogate-node, run as
# cron runs it (env -i PATH=/usr/bin:/bin, as the node's user ftn when the
# test runs as root), exchanges bundles both ways with an uplink, a second
# binkd on 127.0.0.1 that a board with the package's txgate and gatescan
# has filled, and writes nothing when every step ended with 0. Then more
# runs: a bundle that no archiver knows (rxgate keeps it in the door
# directory, exit status 2, a few lines for the sysop, and crashmail still
# tosses); another rxgate holding the door directory (crashmail waits, the
# bundle stays); the node's binkd daemon receiving while rxgate unpacks
# and between rxgate and crashmail (those bundles wait for the next run,
# which tosses every message once); an idle run (no output) and the same
# with --verbose; a step that hangs (ended at its time limit, and again
# with the run itself killed meanwhile: its bundle the next run's); a run
# beside another.
#
#   installed_node.sh [--system] DEB TOOLS
#
# --system installs DEB on this machine with apt (as root; CI does) and
# purges it at the end; without it DEB is unpacked into a scratch root. The
# node's folders, GATE.CFG, crashmail's and binkd's settings are the
# package's, with every path moved below a scratch folder, which is removed
# at the end. TOOLS holds door_sample and door_show of a build.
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

s=$(mktemp -d "${TMPDIR:-/tmp}/echogate-node-test.XXXXXX")
chmod 755 "$s"
uplink_binkd=""
installed=false
node_binkd_pid=""
cleanup() {
  stop_node_binkd
  stop_uplink_binkd
  if $installed; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq echogate >/dev/null || true
  fi
  [[ -n ${KEEP-} ]] || rm -rf "$s"
}
# The node's binkd daemon (its pid from its pid file): its session children
# first, then itself, and wait till it is gone.
stop_node_binkd() {
  [[ -n $node_binkd_pid ]] || return 0
  local child
  for child in $(ps -o pid= --ppid "$node_binkd_pid" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
  kill "$node_binkd_pid" 2>/dev/null || true
  tail --pid="$node_binkd_pid" -f /dev/null
  node_binkd_pid=""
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

if $system; then
  # Two package tests on one machine must not install and purge under each other.
  exec 8>/var/lock/echogate-node-test.lock
  flock 8
  if dpkg-query -W -f='${Status}' echogate 2>/dev/null | grep -q 'ok installed'; then
    echo "echogate is installed on this machine: the test would replace and purge it" >&2
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
  installed=true
  root=""
  # What the package's maintainer scripts made.
  check "binkd's user ftn is there" bash -c "getent passwd ftn >/dev/null"
  for made in "ftn:adm 750 /var/log/echogate" "ftn:ftn 755 /var/spool/ftn/insecure" \
              "ftn:ftn 755 /var/spool/ftn/crashmail/tmp"; do
    check "the package made ${made##* } ${made% *}" test "$(stat -c '%U:%G %a' "${made##* }")" = "${made% *}"
  done
  check "the timer is not enabled" test "$(systemctl is-enabled echogate.timer 2>/dev/null)" = disabled
else
  root=$s/root
  dpkg-deb -x "$deb" "$root"
fi

# The node's user: ftn when the test runs as root (the package makes it, or
# binkd's did), else whoever runs the test.
as_node=()
if [[ $(id -u) -eq 0 ]]; then
  getent passwd ftn >/dev/null || { echo "no user ftn: install binkd" >&2; exit 1; }
  as_node=(runuser -u ftn --)
  node_user=ftn
else
  node_user=$(id -un)
fi

# Every path the node's files name, moved below $s/node.
n=$s/node
move_paths() { move_node_paths "$n" "$@"; }
example() {  # the package's example NAME, gzipped or not
  local file=$root/usr/share/doc/echogate/examples/$1
  if [[ -f $file.gz ]]; then zcat "$file.gz"; else cat "$file"; fi
}

# The node's folders: those the package makes under var/, binkd's, the door's.
while read -r dir; do
  mkdir -p "$n/$dir"
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's#^\./\(var/.*\)/$#\1#p')
mkdir -p "$n/var/spool/ftn/inb" "$n/var/spool/ftn/outb" "$n/var/log/binkd" "$n/etc/binkd" \
  "$n/srv/bbs/duetlink/msgbase" "$n/run/ftn"
mkdir -p "$n/etc" && cp -r "$root/etc/echogate" "$n/etc/echogate"
for file in node.conf GATE.CFG; do
  move_paths -i "$n/etc/echogate/$file"
done
# An echo area of the board's own besides the gateway's, whose messages
# crashmail keeps in a JAM base: what "reaches the tosser" is counted there.
other_echo=$n/var/spool/ftn/crashmail/OTHERECHO
{ example crashmail.prefs | move_paths
  printf 'AREA "OTHERECHO" 2:250/10 JAM "%s"\nEXPORT %%2:250/1\n' "$other_echo"; } \
  >"$n/var/spool/ftn/crashmail/crashmail.prefs"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
node_port=$(free_port)
password=E2EPASS
# The node's binkd runs as a daemon too (as Debian's does), on a port of
# its own.
{ example binkd.cfg | move_paths; printf 'bindaddr 127.0.0.1\niport %s\nlisten 127.0.0.1\n' "$node_port"; } \
  >"$n/etc/binkd/binkd.cfg"
example binkd.inc | move_paths |
  sed "s#uplink\.example\.org PASSWORD#127.0.0.1:$port $password#" >"$n/etc/binkd/binkd.inc"
grep -q "127.0.0.1:$port $password" "$n/etc/binkd/binkd.inc"

# The door's files, as the board's user (here the test's) makes them with
# umask 002 in the door directory of group ftn.
door=$n/srv/bbs/duetlink
(
  umask 002
  cd "$door"
  "$tools/door_sample" profile "$boards/A/profile.3pr.txt" profile.3pr
  "$tools/door_sample" classified "$boards/A/match.3cl.txt" match.3cl
  "$tools/door_sample" post "$boards/B/post.dat.txt" post.dat
  cp "$boards/A/KIMA0001.3SG" .
)
if [[ $node_user == ftn ]]; then
  chown -R ftn:ftn "$n/var/spool/ftn" "$n/var/log/binkd" "$door/msgbase" "$n/run/ftn"
  chown ftn:adm "$n/var/log/echogate" && chmod 0750 "$n/var/log/echogate"
  chgrp -R ftn "$door" && chmod 2775 "$door"
  chown ftn:ftn "$n/etc/binkd/binkd.inc" && chmod 0600 "$n/etc/binkd/binkd.inc"
fi

# The uplink 2:250/1: a board whose txgate and gatescan (the package's) have
# packed its door's exports for the node, and its binkd.
u=$s/uplink
mkdir -p "$u/board/msgbase" "$u/inb" "$u/insecure" "$u/outb" "$u/temp"
printf '%s\r\n' Lee Ward 2 250 1 msgbase 1 Y Y "$u/inb" >"$u/board/GATE.CFG"
cat >"$u/board/SECHO.BAT" <<EOF
#!/bin/sh
exec gatescan --base msgbase --board 1 --area DUETLINK --address 2:250/1 \\
  --uplink 2:250/10 --outbound $u/outb
EOF
chmod +x "$u/board/SECHO.BAT"
(
  cd "$u/board"
  "$tools/door_sample" profile "$boards/A/profile.3pr.txt" profile.3pr
  cp "$boards/A/KIMA0001.3SG" .
  PATH=$root/usr/bin:$PATH "$root/usr/bin/txgate" GATE.CFG >"$u/txgate.out"
)
check "the uplink's bundle waits for the node" test -s "$u/outb/00fa000a.flo"
start_uplink_binkd "$u" "$port" 2:250/10 "$password"

node_run() {  # node_run NAME [OPTION]: one run of the node as cron starts it; its status
  local status=0
  timeout 120 "${as_node[@]}" env -i PATH=/usr/bin:/bin "$root/usr/sbin/echogate-node" \
    "${@:2}" "$n/etc/echogate/node.conf" >"$s/$1.out" 2>&1 || status=$?
  echo "$status"
}
# The node.log lines of the last run, from its start line on.
last_run_log() { sed -n '/ started with /h; / started with /!H; ${x;p}' "$n/var/log/echogate/node.log"; }
# in_order FILE PATTERN...: the patterns match lines of FILE in this order.
in_order() {
  local file=$1 line=0 next
  shift
  for pattern in "$@"; do
    next=$(tail -n +$((line + 1)) "$file" | grep -n -m1 -e "$pattern" | cut -d: -f1) ||
      { echo "not found after line $line of $file: $pattern" >&2; cat "$file" >&2; return 1; }
    line=$((line + next))
  done
}
status_is() { [[ $1 == "$2" ]] || { echo "exit status $1, not $2:" >&2; cat "$3" >&2; return 1; }; }

# 1. The whole exchange.
status=$(node_run exchange)
check "the exchange's run ends with status 0" status_is "$status" 0 "$s/exchange.out"
check "the exchange's run, every step 0, wrote nothing" test ! -s "$s/exchange.out"
last_run_log >"$s/run1.log"
check "node.log has every step, in the node's order" in_order "$s/run1.log" \
  '^+ .* echogate-node\[[0-9]*\] echogate-node [0-9.]* started with ' \
  '^+ .*binkd (receive, see binkd.s log) ended, exit status 0$' \
  '^+ .*1 bundle(s) taken from .*/inb into .*/echogate$' \
  '^+ .*rxgate ended, exit status 0$' \
  '^+ .*crashmail ended, exit status 0$' \
  '^+ .*txgate ended, exit status 0$' \
  '^+ .*binkd (send, see binkd.s log) ended, exit status 0$' \
  '^+ .*echogate-node ended, exit status 0$'
logs=$n/var/log/echogate
check "rxgate's log: one run, status 0" grep -q 'rxgate ended, exit status 0' "$logs/rxgate.log"
check "rxgate took the uplink's packets only" grep -q 'started with .*, packets from 2:250/1 only$' "$logs/rxgate.log"
check "txgate's log: one run, status 0" grep -q 'txgate ended, exit status 0' "$logs/txgate.log"
check "gatescan's log: the bundle for the uplink" grep -q 'gatescan ended, exit status 0' "$logs/gatescan.log"
check "crashmail's log: the uplink's bundle tossed" grep -q 'Tossing .* from 2:250/1' "$logs/crashmail.log"
check "the node's binkd received the uplink's bundle" grep -q 'rcvd: .*\.[mtwfs][ouehra][0-9]' "$n/var/log/binkd/binkd"
check "the node's binkd sessions both ended OK" test "$(grep -c 'done (to 2:250/1@fidonet, OK' "$n/var/log/binkd/binkd")" -eq 2
check "the uplink's binkd received the node's bundle" grep -q 'rcvd: .*\.[mtwfs][ouehra][0-9]' "$u/binkd.log"
record_count() { echo $(($(stat -c %s "$1") / $2)); }
check "the door got the uplink's two profiles" test "$(record_count "$door/profile.dat" 990)" -eq 2
check "the door kept the uplink's net message" compgen -G "$door/*.PEP" >/dev/null
check "the door's exports were posted and removed" test ! -e "$door/profile.3pr" -a ! -e "$door/KIMA0001.3SG"
check "crashmail removed the tossed bundle" test -z "$(find "$n/var/spool/ftn/inb" "$n/var/spool/ftn/echogate" -mindepth 1)"
check "the transcript has every step's output" in_order "$logs/node-transcript.log" \
  '^== .* binkd (receive)$' '^== .* rxgate$' '^== .* crashmail$' '^== .* txgate$' '^== .* binkd (send)$'

# A sent bundle stays, emptied, so its name is not given again that day.
check "nothing waits in the node's outbound" test -z "$(find "$n/var/spool/ftn/outb" -mindepth 1 ! -name '*.try' ! -name 'gatescan.*' ! -empty)"
if [[ $node_user == ftn ]]; then
  check "what rxgate made in the door is the group's to write" \
    test "$(stat -c '%U:%G %A' "$door/profile.dat")" = "ftn:ftn -rw-rw-r--"
fi
# The uplink's board tosses what the node sent: the node's two profiles.
bundles=("$u"/inb/*)
check "one bundle arrived at the uplink" test "${#bundles[@]}" -eq 1 -a -s "${bundles[0]}"
(cd "$u/board" && PATH=$root/usr/bin:$PATH "$root/usr/bin/rxgate" GATE.CFG >"$u/rxgate.out") ||
  check "rxgate at the uplink" false
check "the uplink's door got the node's two profiles" test "$(record_count "$u/board/profile.dat" 990)" -eq 2
check "the uplink's door got the node's classified ad" test "$(record_count "$u/board/match.ad" 480)" -eq 1
"$tools/door_show" profile "$u/board/profile.dat" >"$s/show.out"
check "the profile is the node's" grep -q 'ROBIN HALE' "$s/show.out"

# The logs rotate as the package's logrotate file says: the run's lines stay
# in the renamed node.log.1, and the next run makes node.log anew.
move_paths "$root/etc/logrotate.d/echogate" >"$s/logrotate.conf"
logrotate --force --state "$s/logrotate.state" "$s/logrotate.conf"
check "logrotate renamed the run's log" test -s "$logs/node.log.1" -a ! -e "$logs/node.log"

# 2. A bundle that no archiver knows: rxgate keeps it (exit status 2) and
# crashmail still runs, which sets it aside as .bad in the node's folder.
# The run says so in a few lines.
inbound=$n/var/spool/ftn/inb bundles=$n/var/spool/ftn/echogate
junk=$inbound/0000fff6.mo0
head -c 200 /dev/zero | tr '\0' 'x' >"$junk"
[[ $node_user != ftn ]] || chown ftn:ftn "$junk"
status=$(node_run kept)
check "a kept bundle ends the run with status 2" status_is "$status" 2 "$s/kept.out"
last_run_log >"$s/run2.log"
check "rxgate kept it and crashmail still ran" in_order "$s/run2.log" \
  '^? .*rxgate ended, exit status 2: something was kept' '^+ .*crashmail ended, exit status 0$' \
  '^+ .*txgate ended, exit status 0$' '^+ .*echogate-node ended, exit status 2$'
check "the sysop reads rxgate's reason and the run's end in a few lines" in_order "$s/kept.out" \
  '^echogate-node: rxgate ended, exit status 2: something was kept' '^? .*rxgate\[[0-9]*\] .*0000fff6.mo0' \
  '^echogate-node: exit status 2; what the steps wrote is in .*/node-transcript.log$'
check "... and only those" test "$(wc -l <"$s/kept.out")" -le 6
check "crashmail set the unknown bundle aside" test -e "$bundles/0000fff6.mo0.bad" -a ! -e "$junk"
check "rxgate kept it for the door first" cmp -s "$bundles/0000fff6.mo0.bad" "$door/.rxgate.unread/0000fff6.mo0"
check "the run after the rotation made node.log anew" in_order "$logs/node.log" \
  ' started with ' 'echogate-node ended, exit status 2$'
check "the rotated log kept the first run whole" in_order "$logs/node.log.1" \
  ' started with ' 'echogate-node ended, exit status 0$'

# 3. Another rxgate holds the door directory (its status 5): crashmail does
# not run, and the bundle waits in the node's folder for the next run.
mv "$bundles/0000fff6.mo0.bad" "$junk"
exec 7>>"$door/.rxgate.lock"
flock -n 7
status=$(node_run held 7>&-)
exec 7>&-
check "a run held off by another rxgate ends with status 2" status_is "$status" 2 "$s/held.out"
last_run_log >"$s/run3.log"
check "the run says that crashmail waits" in_order "$s/run3.log" \
  '^? .*rxgate ended, exit status 5: another rxgate runs in .*crashmail waits' '^+ .*txgate ended' \
  '^+ .*echogate-node ended, exit status 2$'
check "crashmail did not run" bash -c '! grep -q "crashmail ended" "$1"' _ "$s/run3.log"
check "the bundle waits in the node's folder" test -e "$bundles/0000fff6.mo0"
# The sysop gives the unknown bundle up.
rm -f "$bundles/0000fff6.mo0" "$door/.rxgate.unread/0000fff6.mo0"

# The uplink's next bundles for the node, each with two gateway profiles
# (names of their own) and an echomail message of OTHERECHO in a packet of
# its own (crashwrite, its clock set so each MSGID differs).
mkdir -p "$u/mid" "$u/sent" "$u/pkts" "$u/cout"
uplink_bundle() {  # uplink_bundle TAG NAME: the bundle NAME in $u/mid
  local text=$s/profile.$1.txt bundle
  awk -v tag="$1" '/^1: / {print "1: MIDRUN " tag (++k); next} {print}' "$boards/A/profile.3pr.txt" >"$text"
  (cd "$u/board" && "$tools/door_sample" profile "$text" profile.3pr &&
    PATH=$root/usr/bin:$PATH "$root/usr/bin/txgate" GATE.CFG >>"$u/txgate.out")
  bundle=$(sed -n 's/^[#^]//p' "$u/outb/00fa000a.flo" | tail -n 1)
  mv "$bundle" "$u/mid/$2"
  rm -f "$u/outb/00fa000a.flo"
  printf 'An ordinary message of the board, %s.\r' "$1" >"$u/pkts/text"
  rm -f "$u/pkts"/*.pkt
  (cd "$u/pkts" && faketime "2027-01-0${#1} 10:00:00" crashwrite DIR "$u/pkts" FROMNAME "Lee Ward" \
    TONAME All SUBJECT "other $1" AREA OTHERECHO FROMADDR 2:250/1 TOADDR 2:250/10 TEXT "$u/pkts/text" >/dev/null)
  zip -q -j "$u/mid/$2" "$u/pkts"/*.pkt
  cp "$u/mid/$2" "$u/sent/$2"
}
uplink_bundle A 0000a001.mo1
uplink_bundle BB 0000a002.tu1
uplink_bundle CCC 0000a003.we1
uplink_bundle DDDD 0000a004.th1
uplink_bundle EEEEE 0000a005.fr1
# C goes the ordinary way: the node's first call of the next run fetches it.
printf '^%s\n' "$u/mid/0000a003.we1" >"$u/outb/00fa000a.flo"

# The uplink calls the node's binkd daemon from an outbound of its own.
sed -e "s#^domain fidonet [^ ]*#domain fidonet $u/cout#" -e '/^pid-file /d' -e '/^iport /d' \
  -e '/^listen /d' -e "s#^log .*#log $u/cout/client.log#" \
  -e "s#^node 2:250/10@fidonet - #node 2:250/10@fidonet 127.0.0.1:$node_port #" \
  "$u/binkd.conf" >"$u/client.conf"
# Folders on the test's PATH, put first by the node.conf of the runs below:
# rxgate's extractor for ZIP bundles (pkunzip, the name it tries first)
# and crashmail, each the real program once the uplink has delivered a
# bundle to the node's binkd daemon: the first pkunzip call while rxgate
# unpacks, the first crashmail call between rxgate and the tosser. With
# $hold/hang, pkunzip hangs instead.
# rxgate lets its archiver write only the run's staging folder (and what
# the archiver starts inherits that), so the archiver's binkd could not
# receive: pkunzip asks the rxgate beside it instead, which runs the
# package's rxgate with two FIFOs (fd 7 asks, fd 6 answers) and does what
# is asked outside the confinement before pkunzip goes on.
hold=$s/hold
mkdir -p "$hold"
cat >"$hold/deliver" <<EOF
#!/bin/sh
# deliver NAME WHEN: the uplink calls the node, whose binkd receives NAME.
printf '^%s\n' "$u/mid/\$1" >"$u/cout/00fa000a.flo"
/usr/sbin/binkd -q -p -P 2:250/10 "$u/client.conf" </dev/null >/dev/null 2>&1
[ -e "$inbound/\$1" ] && echo "\$1 \$2" >>"$hold/delivered"
EOF
cat >"$hold/rxgate" <<EOF
#!/bin/sh
rm -f "$hold/ask" "$hold/answer"
mkfifo "$hold/ask" "$hold/answer"
"$root/usr/bin/rxgate" "\$@" 7>"$hold/ask" 6<"$hold/answer" &
exec 8<"$hold/ask" 9>"$hold/answer"
while read -r what pid <&8; do
  case \$what in
    hung) echo "\$pid" >"$hold/hung.pid" ;;
    unpack) ! mkdir "$hold/pkunzip.once" 2>/dev/null || "$hold/deliver" 0000a001.mo1 "while rxgate unpacks" ;;
  esac
  echo go >&9
done
wait \$!
EOF
cat >"$hold/pkunzip" <<EOF
#!/bin/sh
if [ -e "$hold/hang" ]; then
  echo "hung \$\$" >&7
  read -r go <&6
  # With kill-run, the sysop ends the run itself meanwhile.
  [ ! -e "$hold/kill-run" ] ||
    kill -TERM "\$(sed -n 's/^+ .* echogate-node\[\([0-9]*\)\] echogate-node .* started with .*/\1/p' "$logs/node.log" | tail -n 1)"
  exec sleep 600
fi
echo unpack >&7
read -r go <&6
exec /usr/bin/unzip -o "\$@"
EOF
cat >"$hold/crashmail" <<EOF
#!/bin/sh
! mkdir "$hold/crashmail.once" 2>/dev/null || "$hold/deliver" 0000a002.tu1 "between rxgate and crashmail"
exec /usr/bin/crashmail "\$@"
EOF
chmod 755 "$hold"/*
if [[ $node_user == ftn ]]; then
  chown -R ftn "$u" "$hold"
fi
cp "$n/etc/echogate/node.conf" "$s/node.conf.shipped"
printf 'PATH=%s:$PATH\n' "$hold" >>"$n/etc/echogate/node.conf"

"${as_node[@]}" /usr/sbin/binkd -s "$n/etc/binkd/binkd.cfg" >/dev/null 2>&1 &
for _ in $(seq 100); do
  grep -q "servmgr listen on" "$n/var/log/binkd/binkd" 2>/dev/null && [[ -s $n/run/ftn/binkd.pid ]] && break
  sleep 0.1
done
node_binkd_pid=$(cat "$n/run/ftn/binkd.pid")

# jam_messages BASE: the messages of a JAM base (each header starts "JAM\0").
jam_messages() {
  python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(max(d.count(b"JAM\0") - 1, 0))' "$1.jhr" 2>/dev/null ||
    echo 0
}
# door_has NAME...: each profile NAME is in the door's profile.dat once.
door_has() {
  "$tools/door_show" profile "$door/profile.dat" >"$s/door.txt"
  local name
  for name in "$@"; do
    [[ $(grep -c -w -e "$name" "$s/door.txt") -eq 1 ]] ||
      { echo "$name is $(grep -c -w -e "$name" "$s/door.txt") times in the door" >&2; return 1; }
  done
}
door_lacks() { "$tools/door_show" profile "$door/profile.dat" | { ! grep -q -w -e "$1"; }; }

# 4. Bundles landing during the run wait for the next: the node's binkd
# receives A while rxgate unpacks C, and B between rxgate and crashmail.
status=$(node_run midrun)
check "the run with bundles landing ends with status 0" status_is "$status" 0 "$s/midrun.out"
check "the uplink delivered A while rxgate unpacked and B before crashmail" \
  test "$(cat "$hold/delivered" 2>/dev/null)" = $'0000a001.mo1 while rxgate unpacks\n0000a002.tu1 between rxgate and crashmail'
check "A waits whole in binkd's inbound" cmp -s "$inbound/0000a001.mo1" "$u/sent/0000a001.mo1"
check "B waits whole in binkd's inbound" cmp -s "$inbound/0000a002.tu1" "$u/sent/0000a002.tu1"
check "the run tossed C's profiles" door_has 'MIDRUN CCC1' 'MIDRUN CCC2'
check "... and none of A's" door_lacks 'MIDRUN A1'
check "... nor B's" door_lacks 'MIDRUN BB1'
check "crashmail tossed C's other message only" test "$(jam_messages "$other_echo")" -eq 1

# 5. The next run tosses A and B, and writes nothing: every gateway message
# reached the door once, every other message the tosser once.
status=$(node_run after-midrun)
check "the next run ends with status 0" status_is "$status" 0 "$s/after-midrun.out"
check "the next run wrote nothing" test ! -s "$s/after-midrun.out"
check "every gateway profile is in the door once" \
  door_has 'MIDRUN A1' 'MIDRUN A2' 'MIDRUN BB1' 'MIDRUN BB2' 'MIDRUN CCC1' 'MIDRUN CCC2'
check "every other message reached crashmail once" test "$(jam_messages "$other_echo")" -eq 3
check "nothing waits in the inbound or the node's folder" test -z "$(find "$inbound" "$bundles" -mindepth 1)"

# 6. An idle run writes nothing; with --verbose, the whole transcript.
status=$(node_run idle)
check "an idle run ends with status 0" status_is "$status" 0 "$s/idle.out"
check "an idle run writes nothing" test ! -s "$s/idle.out"
last_run_log >"$s/run6.log"
check "... but logs every step" in_order "$s/run6.log" '0 bundle(s) taken' 'rxgate ended, exit status 0$' \
  'crashmail ended, exit status 0$' 'txgate ended, exit status 0$' 'echogate-node ended, exit status 0$'
status=$(node_run verbose --verbose)
check "an idle run with --verbose ends with status 0" status_is "$status" 0 "$s/verbose.out"
check "--verbose shows the steps and what they wrote" in_order "$s/verbose.out" \
  '^echogate-node: echogate-node .* started with ' '^== .* rxgate$' '^echogate-node: rxgate ended, exit status 0$' \
  '^== .* crashmail$' '^== .* txgate$' '^echogate-node: echogate-node ended, exit status 0$'

# 7. A step that hangs: rxgate's archiver of D never ends. At rxgate's time
# limit its process group is ended, crashmail does not run, and D waits in
# the node's folder; the next run tosses it.
printf '^%s\n' "$u/mid/0000a004.th1" >"$u/outb/00fa000a.flo"
touch "$hold/hang"
echo RXGATE_TIME_LIMIT=1 >>"$n/etc/echogate/node.conf"
status=$(node_run hung)
check "a hung step ends the run with status 1" status_is "$status" 1 "$s/hung.out"
check "the sysop reads which step met which limit" grep -q \
  "^echogate-node: rxgate ended at its time limit of 1 s (RXGATE_TIME_LIMIT in $n/etc/echogate/node.conf): its processes were ended$" \
  "$s/hung.out"
last_run_log >"$s/run7.log"
check "node.log names the step and the limit, and crashmail waits" in_order "$s/run7.log" \
  '^! .*rxgate ended at its time limit of 1 s (RXGATE_TIME_LIMIT' '^! .*crashmail not run' \
  '^+ .*txgate ended, exit status 0$' '^+ .*echogate-node ended, exit status 1$'
check "the hung archiver was ended with rxgate" bash -c '[[ -s $1 ]] && ! kill -0 "$(cat "$1")" 2>/dev/null' _ "$hold/hung.pid"
check "D waits in the node's folder" test -s "$bundles/0000a004.th1"
# The same hang, and the run itself killed meanwhile (TERM, as systemctl
# stop or kill send it): the step's group goes with it, and D still waits.
sed -i '/^RXGATE_TIME_LIMIT=1$/d' "$n/etc/echogate/node.conf"
rm -f "$hold/hung.pid"
touch "$hold/kill-run"
status=$(node_run killed)
check "a killed run ends with status 1" status_is "$status" 1 "$s/killed.out"
check "node.log says the run was ended during rxgate" grep -q \
  '^! .* echogate-node ended by a signal during rxgate, exit status 1; what that step left waits for the next run$' \
  "$logs/node.log"
check "the hung archiver went with the killed run" \
  bash -c '[[ -s $1 ]] && timeout 20 tail --pid="$(cat "$1")" -f /dev/null' _ "$hold/hung.pid"
check "D still waits in the node's folder" test -s "$bundles/0000a004.th1"
rm "$hold/hang" "$hold/kill-run"
# Meanwhile binkd received another bundle E under D's name: it waits, and
# D, left by the killed run, goes first.
cp "$u/mid/0000a005.fr1" "$inbound/0000a004.th1"
[[ $node_user != ftn ]] || chown ftn:ftn "$inbound/0000a004.th1"
status=$(node_run after-hung)
check "the run after the hung one ends with status 0" status_is "$status" 0 "$s/after-hung.out"
check "D's profiles reached the door once" door_has 'MIDRUN DDDD1' 'MIDRUN DDDD2'
check "D's other message reached crashmail once" test "$(jam_messages "$other_echo")" -eq 4
check "E waits under D's name in binkd's inbound" cmp -s "$inbound/0000a004.th1" "$u/sent/0000a005.fr1"
check "node.log says it waits" grep -q '0 bundle(s) taken from .*, 1 wait for the next run$' "$logs/node.log"
status=$(node_run after-wait)
check "the next run ends with status 0" status_is "$status" 0 "$s/after-wait.out"
check "E's profiles reached the door once" door_has 'MIDRUN EEEEE1' 'MIDRUN EEEEE2'
check "E's other message reached crashmail once" test "$(jam_messages "$other_echo")" -eq 5
check "D's profiles are still there once" door_has 'MIDRUN DDDD1' 'MIDRUN DDDD2'

# 8. A second run while one goes on does nothing and says so (status 5).
exec 7<"$bundles"
flock -n 7
status=$(node_run overlap 7<&-)
exec 7<&-
check "a run beside another ends with status 5" status_is "$status" 5 "$s/overlap.out"
check "... with one line" test "$(cat "$s/overlap.out")" = \
  "echogate-node: another echogate-node run holds $bundles: nothing done, that run does it"
stop_node_binkd
cp "$s/node.conf.shipped" "$n/etc/echogate/node.conf"

if $system; then
  # The package's purge takes the logs and the settings with it.
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq echogate >/dev/null
  installed=false
  check "purge removed /etc/echogate" test ! -e /etc/echogate
  check "purge removed /var/log/echogate" test ! -e /var/log/echogate
fi

if ((failed)); then
  echo "installed node: $failed check(s) failed; the node's transcript of the exchange:" >&2
  cat "$s/exchange.out" >&2
  exit 1
fi
echo "installed node: the exchange both ways, a kept bundle, a held-off rxgate, bundles landing mid-run, quiet runs, a hung step, a killed run and an overlapping run, as expected"

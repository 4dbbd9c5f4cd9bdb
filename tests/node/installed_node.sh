#!/usr/bin/env bash
# The installed node, end to end: the Debian package's echogate-node, run as
# cron runs it (env -i PATH=/usr/bin:/bin, as the node's user ftn when the
# test runs as root), exchanges bundles both ways with an uplink, a second
# binkd on 127.0.0.1 that a board with the package's txgate and gatescan
# has filled. Then two more runs: a bundle that no archiver knows (rxgate
# keeps a link to it in the door directory, exit status 2, and crashmail
# still tosses), and another rxgate
# holding the door directory (crashmail waits, the bundle stays).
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
boards=$repo/demo/boards

s=$(mktemp -d "${TMPDIR:-/tmp}/echogate-node-test.XXXXXX")
chmod 755 "$s"
uplink_binkd=""
installed=false
cleanup() {
  if [[ -n $uplink_binkd ]]; then
    local child
    for child in $(ps -o pid= --ppid "$uplink_binkd" 2>/dev/null); do kill "$child" 2>/dev/null || true; done
    kill "$uplink_binkd" 2>/dev/null || true
    wait "$uplink_binkd" 2>/dev/null || true
  fi
  if $installed; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq echogate >/dev/null || true
  fi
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
  "$n/srv/bbs/duetlink/msgbase"
mkdir -p "$n/etc" && cp -r "$root/etc/echogate" "$n/etc/echogate"
for file in node.conf GATE.CFG; do
  move_paths -i "$n/etc/echogate/$file"
done
example crashmail.prefs | move_paths >"$n/var/spool/ftn/crashmail/crashmail.prefs"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password=E2EPASS
{ example binkd.cfg | move_paths; echo "bindaddr 127.0.0.1"; } >"$n/etc/binkd/binkd.cfg"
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
  chown -R ftn:ftn "$n/var/spool/ftn" "$n/var/log/binkd" "$door/msgbase"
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
cat >"$u/binkd.conf" <<EOF
domain fidonet $u/outb 2
address 2:250/1@fidonet
sysname "The uplink"
sysop "Lee Ward"
location "Test"
nodeinfo 115200,TCP,BINKP
iport $port
listen 127.0.0.1
bindaddr 127.0.0.1
inbound $u/inb
inbound-nonsecure $u/insecure
temp-inbound $u/temp
pid-file $u/binkd.pid
log $u/binkd.log
conlog 0
timeout 20
node 2:250/10@fidonet - $password
EOF
/usr/sbin/binkd -s "$u/binkd.conf" >/dev/null 2>&1 &
uplink_binkd=$!
for _ in $(seq 100); do
  grep -q "servmgr listen on" "$u/binkd.log" 2>/dev/null && break
  sleep 0.1
done

node_run() {  # node_run NAME: one run of the node as cron starts it; its status
  local status=0
  timeout 120 "${as_node[@]}" env -i PATH=/usr/bin:/bin "$root/usr/sbin/echogate-node" \
    "$n/etc/echogate/node.conf" >"$s/$1.out" 2>&1 || status=$?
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
last_run_log >"$s/run1.log"
check "node.log has every step, in the node's order" in_order "$s/run1.log" \
  '^+ .* echogate-node\[[0-9]*\] echogate-node [0-9.]* started with ' \
  '^+ .*binkd (receive, see binkd.s log) ended, exit status 0$' \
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
check "crashmail removed the tossed bundle" test -z "$(ls -A "$n/var/spool/ftn/inb")"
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
# crashmail still runs, which sets it aside as .bad.
junk=$n/var/spool/ftn/inb/0000fff6.mo0
head -c 200 /dev/zero | tr '\0' 'x' >"$junk"
[[ $node_user != ftn ]] || chown ftn:ftn "$junk"
status=$(node_run kept)
check "a kept bundle ends the run with status 2" status_is "$status" 2 "$s/kept.out"
last_run_log >"$s/run2.log"
check "rxgate kept it and crashmail still ran" in_order "$s/run2.log" \
  '^? .*rxgate ended, exit status 2: something was kept' '^+ .*crashmail ended, exit status 0$' \
  '^+ .*txgate ended, exit status 0$' '^+ .*echogate-node ended, exit status 2$'
check "crashmail set the unknown bundle aside" test -e "$junk.bad" -a ! -e "$junk"
check "rxgate kept it for the door first" cmp -s "$junk.bad" "$door/.rxgate.unread/0000fff6.mo0"
check "the run after the rotation made node.log anew" in_order "$logs/node.log" \
  ' started with ' 'echogate-node ended, exit status 2$'
check "the rotated log kept the first run whole" in_order "$logs/node.log.1" \
  ' started with ' 'echogate-node ended, exit status 0$'

# 3. Another rxgate holds the door directory: crashmail does not run, and the
# bundle waits for the rxgate that will read it.
mv "$junk.bad" "$junk"
exec 7>>"$door/.rxgate.lock"
flock -n 7
status=$(node_run held 7>&-)
exec 7>&-
check "a run held off by another rxgate ends with status 2" status_is "$status" 2 "$s/held.out"
last_run_log >"$s/run3.log"
check "the run says that crashmail waits" in_order "$s/run3.log" \
  '^? .*another rxgate runs in .*crashmail waits' '^+ .*txgate ended' '^+ .*echogate-node ended, exit status 2$'
check "crashmail did not run" bash -c '! grep -q "crashmail ended" "$1"' _ "$s/run3.log"
check "the bundle waits in the inbound" test -e "$junk"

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
echo "installed node: the exchange both ways, a kept bundle and a held-off rxgate, as expected"

#!/usr/bin/env bash
# The node's settings as the package ships them agree: echogate-node's
# check passes on node.conf, GATE.CFG and the examples of crashmail's and
# binkd's settings (their paths moved below a scratch folder), and refuses
# each of a table of disagreements with a line that names it.
#
#   settings_agree.sh REPO ECHOGATE-NODE PROGRAM...
#
# The programs (rxgate, txgate, gatescan of a build) are laid out with the
# script as an installation lays them out, sbin/ beside bin/.
set -euo pipefail
repo=$1
shift
source "$repo/tests/node/node_paths.sh"

s=$(mktemp -d "${TMPDIR:-/tmp}/node-settings.XXXXXX")
trap 'rm -rf "$s"' EXIT
mkdir -p "$s/prefix/sbin" "$s/prefix/bin"
cp "$1" "$s/prefix/sbin/echogate-node"
shift
ln -s "$@" "$s/prefix/bin/"
node_script=$s/prefix/sbin/echogate-node

failed=0
fail() {
  echo "FAILED: $1" >&2
  failed=$((failed + 1))
}

# The shipped files, every path below $s/root, and the folders the check
# wants to exist.
root=$s/root
fresh_copy() {
  rm -rf "$root"
  mkdir -p "$root/etc/echogate" "$root/etc/binkd" "$root/var/spool/ftn/crashmail" \
    "$root/srv/bbs/duetlink/msgbase"
  move_node_paths "$root" "$repo/node/node.conf" >"$root/etc/echogate/node.conf"
  move_node_paths "$root" "$repo/node/GATE.CFG" >"$root/etc/echogate/GATE.CFG"
  move_node_paths "$root" "$repo/node/crashmail.prefs" >"$root/var/spool/ftn/crashmail/crashmail.prefs"
  move_node_paths "$root" "$repo/node/binkd.cfg" >"$root/etc/binkd/binkd.cfg"
  move_node_paths "$root" "$repo/node/binkd.inc" >"$root/etc/binkd/binkd.inc"
}
check_says() {  # check_says STATUS TEXT: the check's exit status and a line it wrote
  local status=0 out
  out=$("$node_script" --check "$root/etc/echogate/node.conf" 2>&1) || status=$?
  [[ $status -eq $1 && $out == *"$2"* ]] ||
    { printf 'status %s, wanted %s with "%s":\n%s\n' "$status" "$1" "$2" "$out" >&2; return 1; }
}

fresh_copy
check_says 0 "the settings agree" || fail "the shipped settings agree"

# A disagreement: the file (below the copy's root), a sed script that makes
# it, and what the check must say.
cases=(
  "etc/echogate/GATE.CFG|10s#/inb#/insecure#|line 10 (incoming ArcMail path)"
  "etc/echogate/GATE.CFG|6s#msgbase#base#|line 6 (message path)"
  "etc/echogate/GATE.CFG|7s#1#2#|line 7 (board)"
  "etc/echogate/GATE.CFG|5s#10#20#|lines 3 to 5 (zone, net, node) are 2:250/20"
  "etc/echogate/GATE.CFG|10d|has 9 lines of the ten"
  "etc/echogate/node.conf|/^UPLINK=/d|lack UPLINK"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^INBOUND \"\\(.*\\)\"#INBOUND \"\\1/x\"#|has INBOUND"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^OUTBOUND \"\\(.*\\)\"#OUTBOUND \"/tmp\"#|has OUTBOUND \"/tmp\""
  "var/spool/ftn/crashmail/crashmail.prefs|s#^AKA .*#AKA 2:250/20#|has no AKA 2:250/10"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^NODE 2:250/1 #NODE 2:250/2 #|no NODE line for the uplink 2:250/1"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^EXPORT .*#EXPORT %2:250/2#|does not name the uplink 2:250/1"
  "var/spool/ftn/crashmail/crashmail.prefs|/^AREA \"BAD\"/d|has no AREA \"BAD\""
  "etc/binkd/binkd.cfg|s#^inbound-nonsecure .*#inbound-nonsecure $root/var/spool/ftn/inb#|puts what a caller without a password sends"
  "etc/binkd/binkd.cfg|/^inbound-nonsecure /d|puts what a caller without a password sends"
  "etc/binkd/binkd.inc|\$a inbound-nonsecure $root/var/spool/ftn/inb/|puts what a caller without a password sends"
  "etc/binkd/binkd.cfg|s#^inbound .*#inbound /tmp#|has inbound /tmp"
  "etc/binkd/binkd.cfg|s#^domain fidonet [^ ]*#domain fidonet /tmp#|has the outbound /tmp on its domain line"
  "etc/binkd/binkd.cfg|s#^include .*#include $root/etc/binkd/none.inc#|none.inc cannot be read"
)
for case in "${cases[@]}"; do
  IFS='|' read -r file script says <<<"$case"
  fresh_copy
  sed -i -e "$script" "$root/$file"
  check_says 1 "$says" || fail "$file changed by '$script' is refused"
done
fresh_copy
rm -r "$root/srv/bbs/duetlink/msgbase"
check_says 1 "message base folder" || fail "a missing base folder is refused"

if ((failed)); then
  echo "node settings: $failed check(s) failed" >&2
  exit 1
fi
echo "node settings: the shipped files agree"

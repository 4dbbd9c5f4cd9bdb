#!/usr/bin/env bash
# The node's settings as the package ships them agree: echogate-node's
# check passes on node.conf, GATE.CFG and the examples of crashmail's and
# binkd's settings (their paths moved below a scratch folder), and refuses
# each of a table of disagreements with a line that names it. The README's
# table of settings has node.conf's values, and the README, the manual
# pages and docs/packaging.md name no other folder of the node and no
# other address for the board or its uplink.
#
#   settings_agree.sh REPO ECHOGATE-NODE ECHOGATE-NODETOOL PROGRAM...
#
# The programs (rxgate, txgate, gatescan of a build) are laid out with the
# script and its tool as an installation lays them out, sbin/ beside bin/.
set -euo pipefail
repo=$1
shift
source "$repo/tests/node/node_paths.sh"

s=$(mktemp -d "${TMPDIR:-/tmp}/node-settings.XXXXXX")
trap 'rm -rf "$s"' EXIT
mkdir -p "$s/prefix/sbin" "$s/prefix/bin"
cp "$1" "$s/prefix/sbin/echogate-node"
ln -s "$2" "$s/prefix/sbin/echogate-nodetool"
shift 2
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
    "$root/var/spool/ftn/inb" "$root/var/spool/ftn/echogate" \
    "$root/srv/bbs/duetlink/msgbase"
  move_node_paths "$root" "$repo/node/node.conf" >"$root/etc/echogate/node.conf"
  move_node_paths "$root" "$repo/node/GATE.CFG" >"$root/etc/echogate/GATE.CFG"
  move_node_paths "$root" "$repo/node/crashmail.prefs" >"$root/var/spool/ftn/crashmail/crashmail.prefs"
  move_node_paths "$root" "$repo/node/binkd.cfg" >"$root/etc/binkd/binkd.cfg"
  move_node_paths "$root" "$repo/node/binkd.inc" >"$root/etc/binkd/binkd.inc"
  mkdir -p "$root/var/spool/ftn/inb" "$root/var/spool/ftn/outb" "$root/var/log/echogate"
  # The folders are the run's user's: ftn's when the check runs as root.
  if [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$s"
    chown -R ftn:ftn "$root/var" "$root/srv"
  fi
}
check_says() {  # check_says STATUS TEXT: the check's exit status and a line it wrote
  local status=0 out
  out=$("$node_script" --check "$root/etc/echogate/node.conf" 2>&1) || status=$?
  [[ $status -eq $1 && $out == *"$2"* ]] ||
    { printf 'status %s, wanted %s with "%s":\n%s\n' "$status" "$1" "$2" "$out" >&2; return 1; }
}

fresh_copy
check_says 0 "the settings agree" || fail "the shipped settings agree"
# A node.conf of an older release, without the time limits, gets the defaults.
sed -i '/_TIME_LIMIT=/d' "$root/etc/echogate/node.conf"
check_says 0 "the settings agree" || fail "settings without time limits agree"

# A disagreement: the file (below the copy's root), a sed script that makes
# it, and what the check must say.
cases=(
  "etc/echogate/GATE.CFG|10s#/echogate#/inb#|line 10 (incoming ArcMail path)"
  "etc/echogate/GATE.CFG|6s#msgbase#base#|line 6 (message path)"
  "etc/echogate/GATE.CFG|7s#1#2#|line 7 (board)"
  "etc/echogate/GATE.CFG|5s#10#20#|lines 3 to 5 (zone, net, node) are 2:250/20"
  "etc/echogate/GATE.CFG|10d|has 9 lines of the ten"
  "etc/echogate/node.conf|/^UPLINK=/d|lack UPLINK"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^INBOUND \"\\(.*\\)\"#INBOUND \"\\1/x\"#|has INBOUND"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^INBOUND \"\\(.*\\)/echogate\"#INBOUND \"\\1/inb\"#|has BUNDLES="
  "etc/echogate/node.conf|s#^BUNDLES=.*#BUNDLES=$root/var/spool/ftn/inb#|a folder of its own"
  "etc/echogate/node.conf|s#^RXGATE_TIME_LIMIT=.*#RXGATE_TIME_LIMIT=15m#|RXGATE_TIME_LIMIT=15m in"
  "etc/echogate/node.conf|s#^BINKD_TIME_LIMIT=.*#BINKD_TIME_LIMIT=0#|BINKD_TIME_LIMIT=0 in"
  "etc/echogate/node.conf|s#^TXGATE_TIME_LIMIT=.*#TXGATE_TIME_LIMIT=00#|TXGATE_TIME_LIMIT=00 in"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^OUTBOUND \"\\(.*\\)\"#OUTBOUND \"/tmp\"#|has OUTBOUND \"/tmp\""
  "var/spool/ftn/crashmail/crashmail.prefs|s#^AKA .*#AKA 2:250/20#|has no AKA 2:250/10"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^NODE 2:250/1 #NODE 2:250/2 #|no NODE line for the uplink 2:250/1"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^EXPORT .*#EXPORT %2:250/2#|does not name the uplink 2:250/1"
  "var/spool/ftn/crashmail/crashmail.prefs|/^AREA \"BAD\"/d|has no AREA \"BAD\""
  "var/spool/ftn/crashmail/crashmail.prefs|s#^NODE 2:250/1 \"ZIP\" \"\"#NODE 2:250/1 \"ZIP\" \"PW\"#|gives the uplink 2:250/1 a packet password"
  "etc/echogate/node.conf|\$a UPLINK_PACKET_PASSWORD=$root/etc/echogate/none.pw|$root/etc/echogate/none.pw (UPLINK_PACKET_PASSWORD) cannot be read"
  "etc/binkd/binkd.cfg|s#^inbound-nonsecure .*#inbound-nonsecure $root/var/spool/ftn/inb#|puts what a caller without a password sends"
  "etc/binkd/binkd.cfg|/^inbound-nonsecure /d|puts what a caller without a password sends"
  "etc/binkd/binkd.inc|\$a inbound-nonsecure $root/var/spool/ftn/inb/|puts what a caller without a password sends"
  "etc/binkd/binkd.cfg|s#^inbound .*#inbound /tmp#|has inbound /tmp"
  "etc/binkd/binkd.cfg|s#^domain fidonet [^ ]*#domain fidonet /tmp#|has the outbound /tmp on its domain line"
  "etc/binkd/binkd.cfg|s#^include .*#include $root/etc/binkd/none.inc#|none.inc cannot be read"
  "etc/binkd/binkd.cfg|s#^address .*#address 2:5047/999@fidonet#|has address 2:5047/999@fidonet"
  "etc/binkd/binkd.inc|s#^node 2:250/1@#node 2:250/2@#|has no node line for the uplink 2:250/1 (it has 2:250/2@fidonet)"
  "var/spool/ftn/crashmail/crashmail.prefs|s#^NETMAIL \"NETMAIL\" 2:250/10#NETMAIL \"NETMAIL\" 2:250/20#|NETMAIL \"NETMAIL\" names 2:250/20, none of its AKAs"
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
fresh_copy
chmod 555 "$root/var/spool/ftn/inb"
check_says 1 "cannot write binkd's inbound $root/var/spool/ftn/inb (INBOUND)" ||
  fail "an inbound the run's user cannot write is refused"
fresh_copy
rmdir "$root/var/spool/ftn/echogate"
check_says 1 "bundle folder $root/var/spool/ftn/echogate (BUNDLES) is missing" ||
  fail "a missing folder of bundles is refused"

# The README's table of settings: each row's value is node.conf's, and
# every setting of node.conf has its row.
declare -A setting=()
while IFS='=' read -r name value; do
  setting[$name]=$value
done < <(grep -E '^[A-Z_]+=' "$repo/node/node.conf")
declare -A row=()
while IFS='|' read -r _ name value _; do
  name=${name//[ \`]/} value=${value//[ \`]/}
  row[$name]=$value
done < <(grep -E '^\| `[A-Z_]+` \| `' "$repo/README.md")
for name in "${!setting[@]}"; do
  [[ ${row[$name]-} == "${setting[$name]}" ]] ||
    fail "README's table has $name = '${row[$name]-(no row)}', node.conf '${setting[$name]}'"
done
((${#row[@]} == ${#setting[@]})) || fail "README's table has ${#row[@]} settings, node.conf ${#setting[@]}"

# The documents name the node's folders only: each path below /srv, the
# spool or the log folder is one of node.conf's folders or lies in one
# (binkd's insecure inbound and crashmail's folder count).
docs=("$repo/README.md" "$repo/docs/packaging.md" "$repo"/man/*.1 "$repo"/node/*)
folders=("${setting[DOOR]}" "${setting[INBOUND]}" "${setting[BUNDLES]}" "${setting[OUTBOUND]}" "${setting[LOGS]}"
  "${setting[CRASHMAIL_PREFS]%/*}" /var/spool/ftn/insecure)
while IFS=: read -r file path; do
  path=${path%[.,;:)]}
  [[ $path == /var/spool/ftn || $path == /var/spool/ftn/ ]] && continue
  known=false
  for folder in "${folders[@]}"; do
    [[ $path == "$folder" || $path == "$folder"/* ]] && known=true
  done
  $known || fail "${file#"$repo"/} names $path, no folder of node.conf's"
done < <(grep -o -H -E '/(srv|var/spool/ftn|var/log/echogate)[A-Za-z0-9_./-]*' "${docs[@]}" |
           sed 's#\\-#-#g')

# ... and this board and its uplink only (the README's demo, before its
# Install part, has boards of its own).
while IFS=: read -r file address; do
  address=${address%.0}  # point 0: the node itself, as crashmail writes it
  [[ $address == "${setting[ADDRESS]}" || $address == "${setting[UPLINK]}" ]] ||
    fail "${file#"$repo"/} names the address $address, neither ADDRESS nor UPLINK"
done < <({ sed -n '/^## Install/,$p' "$repo/README.md" | sed "s#^#$repo/README.md:#"
           grep -H '' "$repo/docs/packaging.md" "$repo"/man/*.1 "$repo"/node/*; } |
         grep -o -E '^[^:]+:|[0-9]+:[0-9]+/[0-9]+(\.[0-9]+)?' |
         awk '/:$/ {file = $0; next} {print file $0}')

if ((failed)); then
  echo "node settings: $failed check(s) failed" >&2
  exit 1
fi
echo "node settings: the shipped files, the README's table and the documents agree"

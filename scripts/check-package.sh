#!/usr/bin/env bash
# Builds the Debian package with debhelper (dpkg-buildpackage -us -uc -b,
# warnings as errors) from a copy of the source tree, and checks it as a
# sysop gets it: lintian reports no error and no warning; unpacked with
# dpkg-deb -x into a scratch root, every program in usr/bin and usr/sbin
# answers --version with one line (the package's version) and --help with
# its usage line first, each with exit status 0, and has its manual page;
# the node's settings are the conffiles, the systemd units, the cron entry
# and the logrotate file are in place and sound, the timer is not enabled,
# the log folder is made, and the control data names the archivers and
# peers. Then the installed
# node's end-to-end test (tests/node/installed_node.sh), on this machine's
# packages when CI=true and root, else in the scratch root.
#
#   scripts/check-package.sh [BUILD-DIR]     (default: build-release)
#
# BUILD-DIR is a CMake build of the tree (made when missing) that gives the
# end-to-end test its door tools; the package is built below it.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/need-packages.sh
need_packages cmake make g++ libgtest-dev libxxhash-dev dpkg-dev debhelper lintian logrotate systemd \
  binkd crashmail zip unzip python3

seconds_since() { echo $((SECONDS - $1)); }
build=${1:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGATE_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target door_sample door_show >/dev/null

# dpkg-buildpackage writes into the tree and its parent folder: build a copy
# of what git has (tracked and new files, as they are now).
work=$(realpath "$build")/debian-package
rm -rf "$work"
mkdir -p "$work/echogate"
if git rev-parse --git-dir >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T - | tar -xf - -C "$work/echogate"
else
  tar -cf - --exclude='./build*' . | tar -xf - -C "$work/echogate"
fi
started=$SECONDS
(cd "$work/echogate" &&
  DEB_BUILD_OPTIONS="parallel=$(nproc)" GATE_WERROR=ON dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -n 40 "$work/build.log" >&2; echo "check-package: dpkg-buildpackage failed ($work/build.log)" >&2; exit 1; }
echo "== dpkg-buildpackage -us -uc -b: $(seconds_since $started) s"
debs=("$work"/echogate_*.deb)
[[ -f ${debs[0]} ]] || { echo "check-package: no .deb in $work" >&2; exit 1; }
deb=${debs[0]}
echo "== $deb"
dpkg-deb --info "$deb"
started=$SECONDS
lintian --fail-on error,warning --display-info --pedantic "$deb"
# What the overrides keep quiet, each with its reason.
lintian --fail-on none --show-overrides --tags-from-file <(sed -n 's/^echogate: //p' debian/echogate.lintian-overrides) "$deb"
echo "== lintian: $(seconds_since $started) s"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$scratch/control"
package=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
version=${version%-*}  # the project's version, without the package release

passed=0 failed=0
check() {  # check WHAT COMMAND...: counts and reports one check
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}

# The program answers WORD with exit status 0 and whole lines on standard
# output, the first of them matched by LINE (a pattern), and nothing on
# standard error; with "one", that line is all.
answers() {
  local lines=$1 program=$2 word=$3 line=$4 output errors status=0
  # The x keeps the last newline from the command substitution.
  output=$(cd "$root" && "$program" "$word" </dev/null 2>"$scratch/errors"; s=$?; printf x; exit $s) ||
    status=$?
  output=${output%x}
  errors=$(<"$scratch/errors")
  local first=${output%%$'\n'*}
  [[ $status -eq 0 && -z $errors && $output == *$'\n' && $first == $line &&
     ($lines != one || $output == "$first"$'\n') ]] ||
    { printf '%s %s: status %s, output:\n%s%s\n' "$program" "$word" "$status" "$output" "$errors" >&2
      return 1; }
}
# The field of the control data names each of the packages.
field_names() {
  local field=$1 value
  shift
  value=", $(dpkg-deb --field "$deb" "$field"), "
  for name in "$@"; do
    [[ $value == *", $name, "* || $value == *", $name ("* ]] ||
      { echo "$field: ${value:2:-2} lacks $name" >&2; return 1; }
  done
}

programs=("$root"/usr/bin/*)
check "usr/bin holds programs" test -x "${programs[0]}"
for program in "${programs[@]}" "$root"/usr/sbin/*; do
  name=${program##*/}
  section=1
  [[ $program == */sbin/* ]] && section=8
  check "$name has usr/share/man/man$section/$name.$section.gz" \
    test -f "$root/usr/share/man/man$section/$name.$section.gz"
  check "$name --version" answers one "$program" --version "$name $version"
  check "$name --help" answers first "$program" --help "Usage: $name *"
done
check "usr/sbin/echogate-node is the node's run" test -x "$root/usr/sbin/echogate-node"

check "the conffiles are the node's settings, the cron entry and the logrotate file" \
  diff <(sort "$scratch/control/conffiles") \
       <(printf '%s\n' /etc/cron.d/echogate /etc/echogate/GATE.CFG /etc/echogate/SECHO.BAT \
           /etc/echogate/node.conf /etc/logrotate.d/echogate | sort)
etc=$root/etc/echogate
check "SECHO.BAT is an executable sh script" test -x "$etc/SECHO.BAT"
check "SECHO.BAT parses" sh -n "$etc/SECHO.BAT"
check "GATE.CFG has the ten settings" test "$(wc -l <"$etc/GATE.CFG")" -eq 10
check "node.conf parses" sh -n "$etc/node.conf"
for example in crashmail.prefs binkd.cfg binkd.inc; do
  check "examples/$example" test -f "$root/usr/share/doc/$package/examples/$example"
done

units=$root/lib/systemd/system
check "the service and the timer are in lib/systemd/system" test -f "$units/echogate.service" -a -f "$units/echogate.timer"
# systemd-analyze reads the units beside the system's own (the targets they
# name) and the script they run; a warning fails the check too.
verify_units() {
  local vroot=$scratch/verify out
  mkdir -p "$vroot/lib/systemd" "$vroot/usr/sbin"
  cp -r /lib/systemd/system "$vroot/lib/systemd/"
  cp "$units"/echogate.* "$vroot/lib/systemd/system/"
  cp "$root/usr/sbin/echogate-node" "$vroot/usr/sbin/"
  out=$(systemd-analyze verify --man=no --root="$vroot" /lib/systemd/system/echogate.service \
          /lib/systemd/system/echogate.timer 2>&1) && [[ -z $out ]] || { echo "$out" >&2; return 1; }
}
check "the units are sound" verify_units
check "the service runs echogate-node as ftn" grep -qx 'User=ftn' "$units/echogate.service"
check "the service writes only the door, the spool and the logs" \
  grep -qx 'ProtectSystem=strict' "$units/echogate.service"
# debhelper's snippet that enables a unit on a new installation says so.
check "the package enables no unit" bash -c '! grep -q "new installations run enable" "$1"' _ "$scratch/control/postinst"
check "the cron entry is commented out" bash -c '! grep -v "^#" "$1" | grep -q "[^[:space:]]"' _ "$root/etc/cron.d/echogate"
check "the cron entry runs echogate-node as ftn" grep -q '^#.* ftn  .*/usr/sbin/echogate-node$' "$root/etc/cron.d/echogate"
# Debian Policy 9.5.1: a removed package's entry stays (a conffile) and must be quiet.
check "the cron entry runs it only while installed" \
  grep -q '^#.* ftn  *test -x /usr/sbin/echogate-node && /usr/sbin/echogate-node$' "$root/etc/cron.d/echogate"
check "the service has a time limit of its own" grep -qx 'TimeoutStartSec=[0-9]*min' "$units/echogate.service"
# The units, the cron entry and the logrotate file have one home, node/:
# debian/ links to them (debhelper takes them from there), and the package
# holds them as they are there.
from_node() {
  local pair name packaged
  for pair in echogate.service:lib/systemd/system/echogate.service echogate.timer:lib/systemd/system/echogate.timer \
              echogate.cron.d:etc/cron.d/echogate echogate.logrotate:etc/logrotate.d/echogate; do
    name=${pair%%:*} packaged=$root/${pair#*:}
    [[ -L debian/$name && $(readlink "debian/$name") == "../node/$name" ]] ||
      { echo "debian/$name is not a link to ../node/$name" >&2; return 1; }
    cmp "node/$name" "$packaged" || return 1
  done
}
check "the units, the cron entry and the logrotate file are node/'s, linked from debian/, packaged as they are" from_node
check "the logrotate file parses" logrotate --debug --state "$scratch/logrotate.state" "$root/etc/logrotate.d/echogate"
check "logs are renamed, not copied and cut" bash -c '! grep -q copytruncate "$1"' _ "$root/etc/logrotate.d/echogate"
check "the package makes var/log/echogate" test -d "$root/var/log/echogate"

check "Recommends the archivers the shipped settings run" field_names Recommends zip unzip arj lhasa unar arc
check "Suggests binkd and crashmail" field_names Suggests binkd crashmail
check "Depends on adduser, for ftn" field_names Depends adduser

echo "package: $passed passed, $failed failed"
((failed == 0))

started=$SECONDS
system=()
[[ ${CI-} == true && $(id -u) -eq 0 ]] && system=(--system)
bash tests/node/installed_node.sh "${system[@]}" "$deb" "$(realpath "$build")/demo/tools"
echo "== installed node test${system:+ (installed on this machine)}: $(seconds_since $started) s"
started=$SECONDS
bash tests/node/node_setup.sh "${system[@]}" "$deb" "$(realpath "$build")/demo/tools"
echo "== node set-up test${system:+ (installed on this machine)}: $(seconds_since $started) s"

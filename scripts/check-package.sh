#!/usr/bin/env bash
# Builds the Debian package of a Release build and checks it as a sysop gets
# it: lintian reports no error; unpacked with dpkg-deb -x into a scratch
# root, every program in usr/bin answers --version with one line (the
# package's version) and --help with its usage line first, each with exit
# status 0, and has its manual page in usr/share/man/man1, and the sample
# SECHO.BAT is a sound sh script.
#
#   scripts/check-package.sh [BUILD-DIR]     (default: build-release)
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/need-packages.sh
need_packages cmake make g++ dpkg-dev lintian

build=${1:-build-release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGATE_WERROR=ON >/dev/null
rm -f "$build"/*.deb
cmake --build "$build" -j"$(nproc)" --target package
debs=("$build"/*.deb)
[[ -f ${debs[0]} ]] || { echo "check-package: no .deb in $build" >&2; exit 1; }
deb=${debs[0]}
echo "== $deb"
dpkg-deb --info "$deb"
lintian --fail-on error --display-info "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
dpkg-deb -x "$deb" "$root"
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

programs=("$root"/usr/bin/*)
check "usr/bin holds programs" test -x "${programs[0]}"
for program in "${programs[@]}"; do
  name=${program##*/}
  check "$name has usr/share/man/man1/$name.1.gz" test -f "$root/usr/share/man/man1/$name.1.gz"
  check "$name --version" answers one "$program" --version "$name $version"
  check "$name --help" answers first "$program" --help "Usage: $name *"
done
examples=$root/usr/share/doc/$package/examples
check "examples/SECHO.BAT is an executable sh script" test -x "$examples/SECHO.BAT"
check "examples/SECHO.BAT parses" sh -n "$examples/SECHO.BAT"
check "examples/GATE.CFG has the ten settings" test "$(wc -l <"$examples/GATE.CFG")" -eq 10

echo "package: $passed passed, $failed failed"
((failed == 0))

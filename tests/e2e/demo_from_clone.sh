#!/usr/bin/env bash
# The README's first command on a fresh clone: clones the repository's
# committed state into a scratch folder and runs the demo there, which must
# build everything it needs from nothing and end with exit status 0.
set -euo pipefail
repo=$1
if ! git -C "$repo" rev-parse --git-dir >/dev/null 2>&1; then
  echo "$repo is not a git checkout: nothing to clone"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/demo-clone.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
git clone --quiet "$repo" "$scratch/clone"
cd "$scratch/clone"
bash scripts/demo.sh >"$scratch/demo.out" 2>&1 || { status=$?; cat "$scratch/demo.out"; exit "$status"; }
grep -q '^Net message kept as [0-9]\{8\}\.PEP:$' "$scratch/demo.out" || { cat "$scratch/demo.out"; exit 1; }
tail -n 1 "$scratch/demo.out"

#!/bin/bash
# Shows that the kit's runner fails a kit that lacks a file that a case
# runs, under Wine too: for each FILE in turn, the kit is unpacked alone
# without it and its windows-only group run, which must fail and name the
# file. Under Wine those cases skip, but only after checking their files.
#
#   missing_file_test.sh KIT_ZIP SCRATCH CMAKE SKIP_STATUS FILE... -- EMULATOR...
#
# EMULATOR is the build's way of running an exe under Wine
# (cmake/wine-emulator). Exits SKIP_STATUS, as the runner does, where Wine
# cannot start the kit's arch here.
set -uo pipefail
usage="usage: $0 KIT_ZIP SCRATCH CMAKE SKIP_STATUS FILE... -- EMULATOR..."
[ $# -ge 7 ] || { echo "$usage" >&2; exit 2; }
kit=$1 scratch=$2 cmake=$3 skip_status=$4
shift 4
files=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  files+=("$1")
  shift
done
if [ $# -lt 2 ] || [ ${#files[@]} -eq 0 ]; then
  echo "$usage" >&2
  exit 2
fi
shift
failures=0
for file in "${files[@]}"; do
  rm -rf "$scratch"
  mkdir -p "$scratch/kit"
  (cd "$scratch/kit" && "$cmake" -E tar xf "$kit") || exit 1
  if [ ! -f "$scratch/kit/$file" ]; then
    echo "FAIL: the kit holds no $file to take out"
    failures=$((failures + 1))
    continue
  fi
  rm "$scratch/kit/$file"
  "$@" "$scratch/kit/run-tests.exe" windows-only \
    >"$scratch/output" 2>"$scratch/errors"
  code=$?
  [ $code = "$skip_status" ] && { cat "$scratch/output"; exit "$skip_status"; }
  if [ $code != 1 ] || ! grep -q "the kit has no \"$file\" beside the driver" "$scratch/output"; then
    cat "$scratch/output" "$scratch/errors"
    echo "FAIL: without $file the runner exited with $code, expected 1 and a case that names the file"
    failures=$((failures + 1))
  else
    echo "without $file: $(grep -c '^\[ FAIL \]' "$scratch/output") cases failed, naming it; the runner exited 1"
  fi
done
exit $((failures > 0))

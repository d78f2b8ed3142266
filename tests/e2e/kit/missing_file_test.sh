#!/bin/bash
# Shows that the kit's runner fails a kit that lacks a file that a case
# runs, under Wine too: for each FILE in turn, the kit is unpacked alone
# without it and its windows-only group run, which must fail and name the
# file. Under Wine those cases skip, but only after checking their files.
#
#   missing_file_test.sh KIT_ZIP SCRATCH CMAKE WINE_SESSION SESSION_DIR ARCH SKIP_STATUS FILE...
#
# SKIP_STATUS, where Wine cannot start the kit's arch here, is passed on.
set -uo pipefail
[ $# -ge 8 ] || { echo "usage: $0 KIT_ZIP SCRATCH CMAKE WINE_SESSION SESSION_DIR ARCH SKIP_STATUS FILE..." >&2; exit 2; }
kit=$1 scratch=$2 cmake=$3 wine_session=$4 session=$5 arch=$6 skip_status=$7
shift 7
failures=0
for file in "$@"; do
  rm -rf "$scratch"
  mkdir -p "$scratch/kit"
  (cd "$scratch/kit" && "$cmake" -E tar xf "$kit") || exit 1
  if [ ! -f "$scratch/kit/$file" ]; then
    echo "FAIL: the kit holds no $file to take out"
    failures=$((failures + 1))
    continue
  fi
  rm "$scratch/kit/$file"
  "$wine_session" run "$session" --arch "$arch" wine "$scratch/kit/run-tests.exe" windows-only \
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

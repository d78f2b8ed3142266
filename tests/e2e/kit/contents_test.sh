#!/bin/bash
# Shows that the Windows test kit holds exactly the files that it should:
# no file missing, none left over, each program of the machine that it is
# built for (a kit for one Windows can hold programs of another that it
# runs), and each that names a file byte for byte that file.
#
#   contents_test.sh KIT_ZIP SCRATCH CMAKE NAME:MACHINE:FILE...
#
# MACHINE is x64, x86, arm64, or text for a file that is not a program; FILE
# may be empty, where another test checks what the file is.
set -uo pipefail
[ $# -ge 4 ] || { echo "usage: $0 KIT_ZIP SCRATCH CMAKE NAME:MACHINE:FILE..." >&2; exit 2; }
kit=$(realpath -- "$1") scratch=$2 cmake=$3
shift 3
rm -rf "$scratch"
mkdir -p "$scratch"
(cd "$scratch" && "$cmake" -E tar xf "$kit") || exit 1

# The machine of the PE file FILE as this script names it, or what it is
# instead.
machine_of() {
  local file=$1 pe signature machine
  pe=$(od -An -tu4 -j60 -N4 "$file" | tr -d ' ')
  signature=$(od -An -tx1 -j"${pe:-0}" -N4 "$file" 2>/dev/null | tr -d ' ')
  if [ "$(head -c2 "$file")" != MZ ] || [ "$signature" != 50450000 ]; then
    echo text
    return
  fi
  machine=$(od -An -tx2 -j$((pe + 4)) -N2 "$file" | tr -d ' ')
  case $machine in
    8664) echo x64 ;;
    014c) echo x86 ;;
    aa64) echo arm64 ;;
    *) echo "machine 0x$machine" ;;
  esac
}

failures=0
expected_names=()
for row in "$@"; do
  IFS=: read -r name machine file <<<"$row"
  expected_names+=("$name")
  if [ ! -f "$scratch/$name" ]; then
    echo "FAIL: the kit holds no $name"
    failures=$((failures + 1))
    continue
  fi
  found=$(machine_of "$scratch/$name")
  if [ "$found" != "$machine" ]; then
    echo "FAIL: the kit's $name is $found, expected $machine"
    failures=$((failures + 1))
  elif [ -n "$file" ] && ! cmp -s "$scratch/$name" "$file"; then
    echo "FAIL: the kit's $name is not $file"
    failures=$((failures + 1))
  else
    echo "$name: $machine${file:+, as built}"
  fi
done
extra=$(comm -13 <(printf '%s\n' "${expected_names[@]}" | sort) <(cd "$scratch" && find . -mindepth 1 -printf '%P\n' | sort))
if [ -n "$extra" ]; then
  echo "FAIL: the kit holds what it should not: $(tr '\n' ' ' <<<"$extra")"
  failures=$((failures + 1))
fi
exit $((failures > 0))

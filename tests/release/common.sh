# Sourced by each release test, which is run as
#   bash TEST.sh WORK_TREE SCRATCH [ARGS...]
# WORK_TREE is the project's work tree; SCRATCH holds the scratch repository
# (made by source.sh) and every test's clones and releases.
set -euo pipefail
export LC_ALL=C

tree=$1 scratch=$2
shift 2
# The repository that holds the work tree's contents as one commit.
source_repo=$scratch/source
# shellcheck source=../../tools/lib.sh
. "$tree/tools/lib.sh"

# A fresh clone of the scratch repository at DIR.
clone_source() {
  rm -rf "$1"
  mkdir -p "$(dirname "$1")"
  git clone -q "$source_repo" "$1"
}

# The version that the commit's CMakeLists.txt gives.
release_version() {
  project_version <"$source_repo/CMakeLists.txt"
}

# The release zip for ARCH in the dist folder DIST.
release_zip() { echo "$1/varnel-$(release_version)-windows-$2.zip"; }

# run_cases CHECK CASE...: the one loop of the release tests. Runs the
# function CHECK with each CASE, a row of the test's table whose first field
# (up to '|') names it, and fails the test, naming the cases that failed,
# unless CHECK returns 0 for each. CHECK runs where errexit is off: it says
# what failed and returns non-zero itself.
run_cases() {
  local check=$1 case failed=()
  shift
  for case in "$@"; do
    case_row=$(row_site "${case%%|*}")
    echo "=== ${case%%|*}"
    "$check" "$case" || failed+=("${case%%|*}")
  done
  [ ${#failed[@]} = 0 ] || fail "${#failed[@]} of $# cases failed: ${failed[*]}"
}

# Where the row of the case NAME is: "TEST.sh:LINE: NAME", the line of the
# test's script that opens a quoted row with the name, or "TEST.sh: NAME"
# where no one line does (a name made of a variable, say).
row_site() {
  local lines
  lines=$(grep -nF -e "\"$1|" -e "\"$1\"" -- "$0" | cut -d: -f1)
  if [ -n "$lines" ] && [ "$(wc -l <<<"$lines")" = 1 ]; then
    echo "${0##*/}:$lines: $1"
  else
    echo "${0##*/}: $1"
  fi
}

# Says that the case that runs failed, naming its row, and why: the reason
# is the last thing printed.
case_row=''
failed() {
  echo "FAIL: ${case_row:+$case_row: }$*"
  return 1
}

# The release zip's name for ARCH.
release_name() { echo "varnel-$(release_version)-windows-$1.zip"; }

# rewritten_zip ZIP OUT COMMAND...: writes to OUT the files of the zip ZIP
# after COMMAND has run in the folder that holds them, zipped again as a
# release zips them, with the entries' own times, and with zip_options.
zip_options=()
rewritten_zip() {
  local zip=$1 out=$2 files time
  shift 2
  files=$(mktemp -d)
  TZ=UTC unzip -q "$zip" -d "$files"
  time=$(stat -c %Y "$files/LICENSE")
  (cd "$files" && "$@") || { rm -rf "$files"; return 1; }
  chmod 0644 "$files"/*
  touch -d "@$time" "$files"/*
  (cd "$files" && TZ=UTC zip -X -q "${zip_options[@]}" "$out" "${release_entries[@]}")
  rm -rf "$files"
}

# verdict_is LOG STATUS VERDICT EXPECTED: says whether the report LOG of a
# tools/release --verify that exited STATUS gives VERDICT, and says EXPECTED,
# a basic regular expression matched across its lines. VERDICT is MATCH,
# MISMATCH, refused (before the build) or unbuilt (the build step failed).
verdict_is() {
  local log=$1 status=$2 verdict=$3 expected=$4 code=1 verdicts='^MATCH: \|^MISMATCH: '
  [ "$verdict" != MATCH ] || code=0
  [ "$status" = "$code" ] || { failed "exit code $status, expected $code"; return; }
  case $verdict in
    MATCH|MISMATCH) grep -q "^$verdict: " "$log" || { failed "the report gives no $verdict"; return; } ;;
    refused) ! grep -q "$verdicts\|^rebuilding " "$log" || { failed "the zip was not refused before the build"; return; } ;;
    unbuilt) ! grep -q "$verdicts" "$log" || { failed "the report gives a verdict"; return; } ;;
  esac
  tr '\r\n' '  ' <"$log" | grep -q -- "$expected" || { failed "the report does not say /$expected/"; return; }
  ! LC_ALL=C grep -q '[^[:print:]'$'\r'']' "$log" || failed "the report prints bytes that are not printable"
}

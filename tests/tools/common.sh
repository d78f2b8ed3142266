# What the tests of the commands share: sourced with the work tree and a
# scratch folder of the test's own as arguments.
set -euo pipefail
tree=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
# shellcheck source=../../tools/lib.sh
. "$tree/tools/lib.sh"

# A failure of the case named, with what was seen, and the line of the
# test's script whose call reached it: the case's row, where the cases are
# calls, or the check, where they are a loop.
case_failed() {
  echo "FAIL ${0##*/}:${BASH_LINENO[${#BASH_LINENO[@]} - 2]}: case $1: $2" >&2
  exit 1
}

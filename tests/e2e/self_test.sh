# How the linked driver reports its cases: it runs the self-test group,
# whose cases fail, skip and pass on purpose, and holds what the driver
# prints and its exit status to what each case must give. A throw that the
# driver cannot catch (a failed requirement, a skip, an exception) ends the
# driver there, and the lines after it are missing. The patterns below
# write the driver's lines out again on purpose, rather than take them from
# driver_output.h: they are the oracle of what the driver prints.
#   self_test.sh SCRATCH VARNEL_EXE SKIP_STATUS DRIVER_COMMAND...
# SKIP_STATUS from the command (Wine cannot start the driver's arch here) is
# passed on, for ctest to show the case as skipped.
set -uo pipefail
scratch=$1 varnel=$2 skip_status=$3
shift 3
mkdir -p "$scratch"

failures=0
here=$(dirname "$0")

# Sets the variable NAME to the site that the driver must print for a check
# on the line of FILE (of tests/e2e) that holds TEXT, as a pattern:
# "tests/e2e/FILE:LINE: ". The text must be on exactly one line.
site_of() {
  local name=$1 file=$2 text=$3 lines
  lines=$(grep -nF -- "$text" "$here/$file" | cut -d: -f1)
  if [ -z "$lines" ] || [ "$(wc -l <<<"$lines")" != 1 ]; then
    echo "FAIL: self_test.sh:${BASH_LINENO[0]}: \"$text\" is not on exactly one line of $file"
    exit 1
  fi
  printf -v "$name" '%s' "tests/e2e/${file//./\\.}:$lines: "
}

# Runs the driver on WANTED and holds its lines, less the times, to
# PATTERNS, one extended regular expression a line, each matched as the
# whole line. A failure names the call's line here, the case and the line
# of its output.
expect_run() {
  local wanted=$1 status=$2 patterns=$3 row="self_test.sh:${BASH_LINENO[0]}"
  local output=$scratch/$wanted.out errors=$scratch/$wanted.err
  # The standard error goes to a file too: Wine's server and desktop, when
  # this driver is the one that starts them, keep it open for as long as
  # any other program of the session runs, and ctest waits for its pipe.
  "${driver[@]}" "$wanted" "$varnel" >"$output" 2>"$errors"
  local code=$?
  cat "$output"
  cat "$errors" >&2
  [ "$code" = "$skip_status" ] && exit "$skip_status"
  if [ "$code" != "$status" ]; then
    echo "FAIL: $row: $wanted: the driver exited with $code, expected $status"
    failures=$((failures + 1))
  fi
  local -a lines expected
  mapfile -t lines < <(tr -d '\r' <"$output" | sed -E 's/ \([0-9]+ ms\)$//')
  mapfile -t expected <<<"$patterns"
  local i
  for i in "${!expected[@]}"; do
    if [[ ! "${lines[i]-}" =~ ^${expected[i]}$ ]]; then
      echo "FAIL: $row: $wanted: line $((i + 1)) is \"${lines[i]-(none)}\", expected /${expected[i]}/"
      failures=$((failures + 1))
      return
    fi
  done
  if [ "${#lines[@]}" != "${#expected[@]}" ]; then
    echo "FAIL: $row: $wanted: ${#lines[@]} lines, expected ${#expected[@]}"
    failures=$((failures + 1))
  fi
}

driver=("$@")
# Where each failure on purpose is made: a check of its own names its line,
# one inside a dialog helper names the case's line and then the helpers'.
check='' second_check='' requirement='' exception='' result_field='' error_box=''
site_of check cases_self_test.cpp '"a check that fails on purpose"'
site_of second_check cases_self_test.cpp '"a second check that fails on purpose"'
site_of requirement cases_self_test.cpp '"a requirement that fails on purpose"'
site_of exception main.cpp '"unexpected exception: "'
site_of result_field cases_self_test.cpp "not SYSTEM's SID, on purpose"
site_of error_box cases_self_test.cpp "not the box's text, on purpose"
helper='tests/e2e/dialog_checks\.cpp:[0-9]+'

# The whole group: each case is reported, the driver goes on after every
# failure, and it exits 1 since cases failed.
expect_run self-test 1 "\[ RUN  \] self-test\.checks-fail
    FAIL: ${check}a check that fails on purpose
    FAIL: ${second_check}a second check that fails on purpose
\[ FAIL \] self-test\.checks-fail
\[ RUN  \] self-test\.requirement-fails
    FAIL: ${requirement}a requirement that fails on purpose
\[ FAIL \] self-test\.requirement-fails
\[ RUN  \] self-test\.skips-itself
    skipped: skipped on purpose
\[ SKIP \] self-test\.skips-itself
\[ RUN  \] self-test\.throws-its-own
    FAIL: ${exception}unexpected exception: thrown on purpose
\[ FAIL \] self-test\.throws-its-own
\[ RUN  \] self-test\.helpers-fail
    FAIL: ${result_field}the result field: expected \"not SYSTEM's SID, on purpose\", got \"S-1-5-18\" \(checked at $helper, called from $helper\)
    FAIL: ${error_box}the error box's text: expected \"not the box's text, on purpose\", got \".*\" \(checked at $helper, called from $helper, called from $helper\)
\[ FAIL \] self-test\.helpers-fail
\[ RUN  \] self-test\.passes
\[  OK  \] self-test\.passes
1 of 6 cases passed, 1 skipped"

# One case that passes: the driver exits 0.
expect_run self-test.passes 0 "\[ RUN  \] self-test\.passes
\[  OK  \] self-test\.passes
1 of 1 cases passed, 0 skipped"

# A skipped case alone is no failure either.
expect_run self-test.skips-itself 0 "\[ RUN  \] self-test\.skips-itself
    skipped: skipped on purpose
\[ SKIP \] self-test\.skips-itself
0 of 1 cases passed, 1 skipped"

if [ "$failures" != 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "the driver reported every case as it must"

#!/bin/bash
# Fails when the groups that the driver lists (e2e_driver --list) are not
# the groups that CMake runs: a group in the driver alone would never run,
# and one in CMake alone would fail only when it is run.
#   groups_test.sh "GROUP;GROUP;..." DRIVER_COMMAND...
# Exits as the driver does when it cannot be run (ctest's skip status where
# Wine cannot start it).
expected=$(tr ';' '\n' <<<"$1" | sort)
shift
status=0
listed=$("$@" --list) || status=$?
if [ $status != 0 ]; then
  # What the command said, such as why it is skipped.
  echo "$listed"
  exit $status
fi
listed=$(tr -d '\r' <<<"$listed" | sed '/^$/d' | sort)
if [ "$listed" != "$expected" ]; then
  echo "the driver's groups and CMake's e2e_groups differ (< in the driver only, > in CMake only):"
  diff <(echo "$listed") <(echo "$expected") | grep '^[<>]'
  exit 1
fi
echo "the driver's groups are CMake's: $(tr '\n' ' ' <<<"$listed")"

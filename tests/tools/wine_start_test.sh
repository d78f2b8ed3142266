# How the Wine session starts Wine, tried both ways with stand-ins for Wine's
# 32-bit loader: one that the kernel refuses, as a kernel that runs no 32-bit
# programs refuses the real one, and one that starts. Also a session whose
# prefix cannot be made, which must say why and leave nothing running.
#   wine_start_test.sh SCRATCH EXE
# EXE is an x64 exe that ends by itself.
set -euo pipefail
scratch=$1 exe=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
session_tool=$root/tools/wine-session
# The skip status (77, below) and the reason are written out, not read from
# tools/lib.sh: they are what ctest and the test command's summary are told,
# and so the oracle of the code that says them.
refused_reason="this machine runs no 32-bit programs, so Wine cannot start x86 exes here"

failures=0
check() {
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: ${0##*/}:${BASH_LINENO[0]}: $what"
    failures=$((failures + 1))
  fi
}

rm -rf "$scratch"
mkdir -p "$scratch/fakes"
# ELF's magic and nothing valid after it: exec fails with "Exec format error".
refused=$scratch/refused-loader
printf '\177ELF' >"$refused"
head -c 60 /dev/zero >>"$refused"
chmod +x "$refused"
# A loader that starts, and leaves a mark when it has been started.
starts=$scratch/starting-loader
printf '#!/bin/sh\ntouch %q\necho wine-8.0\n' "$scratch/started-mark" >"$starts"
chmod +x "$starts"

echo "--- a loader that cannot start"
session=$scratch/refused
export VARNEL_WINE32_LOADER=$refused
status=0
output=$("$session_tool" run "$session" --arch x86 true) || status=$?
check "an x86 command is skipped with status 77 (got $status)" [ "$status" = 77 ]
check "the skip says why (got: $output)" [ "$output" = "skipped: $refused_reason" ]

trace=$scratch/refused.trace
status=0
# The session is stopped inside the trace, which ends only when every
# process in it has, Wine's server and desktop among them.
# shellcheck disable=SC2016 # expanded by the traced shell
strace -f -qq --seccomp-bpf -e trace=execve -e signal=none -o "$trace" \
  sh -c '"$1" start "$2" --virtual && "$1" run "$2" --arch x64 wine "$3"; status=$?; "$1" stop "$2"; exit $status' \
  sh "$session_tool" "$session" "$exe" || status=$?
check "an x64 exe runs through the 64-bit loader (status $status)" [ "$status" = 0 ]
# Not grep -q, whose early exit would fail the pipe that feeds it.
executed() { grep -F "execve(\"$1\"" "$trace" | grep -v ENOENT >/dev/null; }
not_executed() { ! executed "$1"; }
check "the stand-in loader was tried" executed "$refused"
check "Wine's 64-bit loader ran" executed /usr/lib/wine/wine64
for path in /usr/bin/wine /usr/bin/wine-stable /usr/bin/wineboot /usr/lib/wine/wineapploader; do
  check "nothing started $path" not_executed "$path"
done
# Wine tries its 32-bit loader itself for the 32-bit half of a new prefix,
# which fails there without harm; nothing of the session's is started by it.
own_programs_only() {
  # shellcheck disable=SC1003 # strace's own escape of each backslash
  local own='["/usr/lib/wine/wine", "C:\\windows'
  ! grep -F 'execve("/usr/lib/wine/wine", ' "$trace" | grep -v ENOENT | grep -vF "$own"
}
check "the 32-bit loader started none of the session's commands" own_programs_only

echo "--- a loader that starts"
session=$scratch/starting
export VARNEL_WINE32_LOADER=$starts
mkdir -p "$session"
printf 'export WINEPREFIX=%q\n' "$session/prefix" >"$session/session.env"
# shellcheck disable=SC2016 # expanded by the shell in the session
output=$("$session_tool" run "$session" --arch x86 sh -c 'command -v wine; echo "loader=${WINELOADER:-}"')
check "the stand-in loader was started" [ -f "$scratch/started-mark" ]
check "x86 runs, through Debian's wine (got: $output)" [ "$output" = "$(command -v wine)"$'\n'"loader=" ]

echo "--- no 32-bit loader"
export VARNEL_WINE32_LOADER=$scratch/no-such-loader
output=$("$session_tool" run "$session" --arch x86 true) || true
check "the skip says that the loader is missing (got: $output)" \
  [ "$output" = "skipped: Wine's 32-bit loader $VARNEL_WINE32_LOADER is not installed (Debian's wine32:i386), so Wine cannot start x86 exes here" ]

echo "--- a prefix that cannot be made"
session=$scratch/broken
export VARNEL_WINE32_LOADER=$starts
# A wineboot that fails, with a terminal escape in its log, after noting
# the session's Xvfb.
cat >"$scratch/fakes/wineboot" <<'FAKE'
#!/bin/sh
cp "$(dirname "$WINEPREFIX")/xvfb.pid" "$(dirname "$WINEPREFIX")/../broken-xvfb.pid"
printf 'wine: \033]0;PWND\007could not load kernel32.dll\n'
exit 1
FAKE
chmod +x "$scratch/fakes/wineboot"
status=0
message=$(PATH=$scratch/fakes:$PATH "$session_tool" start "$session" --virtual 2>&1) || status=$?
check "the start fails (status $status)" [ "$status" = 1 ]
check "it shows the log's end, escaped (got: $message)" \
  grep -qF 'wine: ^[]0;PWND^Gcould not load kernel32.dll' <<<"$message"
xvfb_ended() {
  local _
  for _ in $(seq 50); do
    kill -0 "$(cat "$scratch/broken-xvfb.pid")" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
check "its Xvfb has ended" xvfb_ended

[ $failures = 0 ] || { echo "$failures checks failed"; exit 1; }
echo "every check passed"

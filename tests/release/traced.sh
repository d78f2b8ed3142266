# tools/release --verify reads the zip once, and only Debian's Python reads
# it: traced by strace, on a signed release that it matches and on a crafted
# zip that it refuses, the zip is opened once, by /usr/bin/python3, and no
# unzip or zipinfo starts.
. "$(dirname "$0")/common.sh"

dir=$scratch/traced
rm -rf "$dir"
mkdir -p "$dir/genuine" "$dir/encrypted"
tools=$scratch/unsigned/first/varnel/tools
signed=$(release_zip "$scratch/signed/varnel/dist" x64)
unzip -q "$signed" -d "$dir/genuine"
encrypted=$dir/encrypted/$(release_name x64)
/usr/bin/python3 "$(dirname "$0")/craft_zip.py" "$dir/genuine" encrypted "$encrypted"

# zip|verdict|what the report must say
cases=(
  "$signed|MATCH|MATCH:"
  "$encrypted|refused|varnel.exe is encrypted"
)
traced() {
  local zip verdict expected trace=$dir/trace log=$dir/report status=0 openers started
  IFS='|' read -r zip verdict expected <<<"$1"
  rm -f "$trace"
  strace -f -qq -s 4096 -e trace=execve,open,openat,openat2 -o "$trace" "$tools/release" --verify "$zip" \
    </dev/null >"$log" 2>&1 || status=$?
  cat "$log"
  verdict_is "$log" "$status" "$verdict" "$expected" || return
  # Each process that opened the zip, by the program that it had started.
  openers=$(awk -v zip="\"$zip\"" '
    $2 ~ /^execve\(/ && / = 0$/ { split($2, call, "\""); program[$1] = call[2] }
    $2 ~ /^open/ && index($0, zip ",") { print program[$1] }' "$trace")
  started=$(awk '$2 ~ /^execve\(/ && / = 0$/ { split($2, call, "\""); print call[2] }' "$trace" | sort -u)
  grep -qx /usr/bin/python3 <<<"$started" ||
    { failed "the trace does not show the verifier starting, so it proves nothing: $started"; return; }
  [ "$openers" = /usr/bin/python3 ] ||
    { failed "the zip was opened otherwise than once by /usr/bin/python3: by '${openers//$'\n'/, }'"; return; }
  ! grep -E '/(unzip|zipinfo)$' <<<"$started" || failed "--verify started the programs above"
}
run_cases traced "${cases[@]}"

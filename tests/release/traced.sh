# tools/release --verify starts no C parser of the zip or its signature:
# traced by strace, it runs neither unzip, zipinfo nor osslsigncode, on a
# signed release that it matches and on a crafted zip that it refuses.
. "$(dirname "$0")/common.sh"

dir=$scratch/traced
rm -rf "$dir"
mkdir -p "$dir/genuine"
tools=$scratch/unsigned/first/varnel/tools
signed=$(release_zip "$scratch/signed/varnel/dist" x64)
unzip -q "$signed" -d "$dir/genuine"
/usr/bin/python3 "$(dirname "$0")/craft_zip.py" "$dir/genuine" encrypted "$dir/encrypted.zip"

# zip, exit code, what the report must say
cases=(
  "$signed|0|MATCH:"
  "$dir/encrypted.zip|1|varnel.exe is encrypted"
)
failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r zip code expected <<<"$case"
  trace=$dir/${zip##*/}.trace
  echo "=== ${zip##*/}"
  status=0
  strace -f -qq -e trace=execve -o "$trace" "$tools/release" --verify "$zip" </dev/null >"$dir/report" 2>&1 || status=$?
  cat "$dir/report"
  started=$(grep -oE 'execve\("[^"]*"' "$trace" | sed 's/^execve("//; s/"$//' | sort -u)
  if [ "$status" != "$code" ] || ! grep -q -- "$expected" "$dir/report"; then
    echo "FAIL: exit code $status (expected $code), or the report does not say '$expected'"
    failures=$((failures + 1))
  elif ! grep -qx /usr/bin/python3 <<<"$started"; then
    echo "FAIL: the trace does not show the verifier starting, so it proves nothing: $started"
    failures=$((failures + 1))
  elif grep -E '/(unzip|zipinfo|osslsigncode)$' <<<"$started"; then
    echo "FAIL: --verify started the programs above"
    failures=$((failures + 1))
  fi
done
[ $failures = 0 ] || fail "$failures of ${#cases[@]} cases failed"

# A release stopped between the two renames that replace dist/ keeps the
# earlier release, and the next run puts it back in dist/ before anything
# else, though it is refused: for want of a password, for its arguments
# alone, or for uncommitted changes. The stop is a wrapper of mv on the PATH
# that kills tools/release when it moves the new release into dist/; each
# later case starts from the state that the stop left.
. "$(dirname "$0")/common.sh"

dir=$scratch/interrupted
clone=$dir/varnel
previous=$clone/build/releasing/previous-dist
rm -rf "$dir"
mkdir -p "$dir/bin"
cat >"$dir/bin/mv" <<WRAPPER
#!/bin/sh
for last; do :; done
case \$last in */dist) kill -KILL \$PPID; exit 1 ;; esac
exec '$(command -v mv)' "\$@"
WRAPPER
chmod +x "$dir/bin/mv"

clone_source "$clone"
mkdir "$clone/dist"
echo "an earlier release" >"$clone/dist/marker"
status=0
(cd "$clone" && PATH=$dir/bin:$PATH tools/release) >"$dir/stopped.log" 2>&1 || status=$?
cat "$dir/stopped.log"
[ $status != 0 ] || fail "tools/release was not stopped at the rename"
[ ! -e "$clone/dist" ] || fail "tools/release was stopped elsewhere than between the renames: dist/ is there"
[ "$(cat "$previous/marker" 2>/dev/null)" = "an earlier release" ] ||
  fail "the stopped release lost the earlier one: it is not in $previous"
cp -a "$previous" "$dir/stopped-state"

# case, what tools/release is given ({dir} is this test's folder), what its
# message must say
cases=(
  "no-password|--sign {dir}/stopped-state/marker|VARNEL_SIGN_PASSWORD"
  "unknown-option|--unknown|tools/release --verify varnel-VERSION-windows-ARCH.zip"
  "no-certificate|--sign {dir}/none.pfx|no certificate at"
  "timestamp-alone|--timestamp http://127.0.0.1:9/|--timestamp goes with --sign"
  "not-a-release-name|--verify {dir}/none.zip|none.zip is not named as a release zip is"
  "uncommitted-changes||uncommitted changes"
)
refused_after_stop() {
  local name arguments expected words status=0
  IFS='|' read -r name arguments expected <<<"$1"
  read -ra words <<<"$arguments"
  words=("${words[@]//\{dir\}/$dir}")
  # As the stop left it: no dist/, and the earlier release aside.
  rm -rf "$clone/dist" "$previous"
  cp -a "$dir/stopped-state" "$previous"
  [ "$name" != uncommitted-changes ] || echo "A note." >"$clone/notes.txt"
  (cd "$clone" && env -u VARNEL_SIGN_PASSWORD tools/release "${words[@]}") >"$dir/$name.log" 2>&1 || status=$?
  rm -f "$clone/notes.txt"
  cat "$dir/$name.log"
  [ $status != 0 ] || { failed "tools/release exited 0"; return; }
  grep -qF -- "$expected" "$dir/$name.log" || { failed "the message does not say '$expected'"; return; }
  [ "$(cat "$clone/dist/marker" 2>/dev/null)" = "an earlier release" ] ||
    { failed "the run did not put the earlier release back in dist/"; return; }
  [ ! -e "$previous" ] || failed "the earlier release is in dist/ and still in $previous"
}
run_cases refused_after_stop "${cases[@]}"

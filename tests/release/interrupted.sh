# A release stopped between the two renames that replace dist/ keeps the
# earlier release, and the next run puts it back in dist/ before anything
# else. The stop is a wrapper of mv on the PATH that kills tools/release when
# it moves the new release into dist/.
. "$(dirname "$0")/common.sh"

dir=$scratch/interrupted
clone=$dir/varnel
rm -rf "$dir"
mkdir -p "$dir/bin"
cat >"$dir/bin/mv" <<WRAPPER
#!/bin/sh
for last; do :; done
if [ "\$last" = dist ]; then kill -KILL \$PPID; exit 1; fi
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
kept=$(cat "$clone/dist/marker" "$clone/build/releasing/previous-dist/marker" 2>/dev/null || true)
[ "$kept" = "an earlier release" ] || fail "the stopped release lost the earlier one: '$kept'"

# The next run, refused at once for want of a password, has put it back.
(cd "$clone" && env -u VARNEL_SIGN_PASSWORD tools/release --sign "$clone/LICENSE") >"$dir/next.log" 2>&1 || true
cat "$dir/next.log"
[ "$(cat "$clone/dist/marker" 2>/dev/null)" = "an earlier release" ] ||
  fail "the next run did not put the earlier release back in dist/"

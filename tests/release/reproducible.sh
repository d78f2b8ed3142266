# Makes the release twice, from two clones of one commit in different
# folders at different times, and fails unless the two dist folders are byte
# for byte the same and each passes sha256sum -c, and unless the release
# says how to tag its commit where the clone lacks the tag, and only there.
# The first stays for the other tests, as the unsigned release.
. "$(dirname "$0")/common.sh"

first=$scratch/unsigned/first/varnel
second=$scratch/unsigned/second/elsewhere/varnel-copy
tag_advice="git tag -a v$(release_version) "
clone_source "$first"
(cd "$first" && tools/release) | tee "$scratch/unsigned/first.log"
! grep -qF "$tag_advice" "$scratch/unsigned/first.log" ||
  fail "tools/release says how to tag the release's commit, which the tag names already"
# Past the zips' two-second time steps, so that a clock time would show.
sleep 3
clone_source "$second"
git -C "$second" tag -d "v$(release_version)" >/dev/null
(cd "$second" && tools/release) | tee "$scratch/unsigned/second.log"
grep -qF "$tag_advice" "$scratch/unsigned/second.log" ||
  fail "tools/release does not say how to tag the release's commit, which has no tag"

for clone in "$first" "$second"; do
  (cd "$clone/dist" && sha256sum -c SHA256SUMS) || fail "sha256sum -c failed in $clone/dist"
done
diff -r "$first/dist" "$second/dist" || fail "the two releases differ"
for arch in "${released_archs[@]}"; do
  [ -f "$(release_zip "$first/dist" "$arch")" ] || fail "no $arch zip in $first/dist"
done
echo "the two releases are the same:"
cat "$first/dist/SHA256SUMS"

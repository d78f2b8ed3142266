# What --verify takes as a release's commit. A zip whose BUILDINFO names a
# tag object, a tree or a blob in place of a commit is refused, named as what
# it is. A genuine release of an older commit, made by that commit's own
# tools/release, which wrote LICENSE otherwise, is verified by the later
# commit's --verify as the release of its commit: the rebuild runs the older
# commit's build step.
. "$(dirname "$0")/common.sh"

dir=$scratch/commits
clone=$dir/varnel
rm -rf "$dir"
clone_source "$clone"
commit_all() { git -C "$clone" -c user.name=t -c user.email=t@localhost commit -q -am "$1"; }
git -C "$clone" -c user.name=t -c user.email=t@localhost tag -a v-test -m "A tag" HEAD

# A copy of the unsigned x64 zip whose BUILDINFO names ID as the commit,
# zipped as a release zips its entries, at ZIP.
zip_naming() {
  local id=$1 zip=$2 files=$dir/files
  rm -rf "$files"
  mkdir -p "$files"
  unzip -q "$(release_zip "$scratch/unsigned/first/varnel/dist" x64)" -d "$files"
  sed -i "s/^Commit: .*/Commit: $id/" "$files/BUILDINFO"
  chmod 0644 "$files"/*
  (cd "$files" && zip -X -q "$zip" varnel.exe README.md LICENSE BUILDINFO)
}

# case, the object that BUILDINFO names, what the message must say
cases=(
  "tag-object|$(git -C "$clone" rev-parse v-test)|is a tag object (the tag v-test), not a commit"
  "tree|$(git -C "$clone" rev-parse 'HEAD^{tree}')|is a tree object, not a commit"
  "blob|$(git -C "$clone" rev-parse HEAD:LICENSE)|is a blob object, not a commit"
)
not_a_commit() {
  local name object expected zip status=0
  IFS='|' read -r name object expected <<<"$1"
  zip=$dir/$name.zip
  zip_naming "$object" "$zip"
  (cd "$clone" && tools/release --verify "$zip") >"$dir/$name.log" 2>&1 || status=$?
  cat "$dir/$name.log"
  [ $status != 0 ] || { failed "--verify exited 0"; return; }
  grep -qF -- "$object $expected" "$dir/$name.log" || { failed "the message does not say '$object $expected'"; return; }
  ! grep -q '^rebuilding' "$dir/$name.log" || failed "--verify built what is not a commit"
}
run_cases not_a_commit "${cases[@]}"

echo "=== a release of an older commit"
# The older commit's tools/release adds a line to the zip's LICENSE.
# shellcheck disable=SC2016 # the script's own variables
sed -i 's|^  cp "$source/LICENSE" "$files/"$|  { cat "$source/LICENSE"; echo "Zipped by older tools."; } >"$files/LICENSE"|' \
  "$clone/tools/release"
grep -q 'Zipped by older tools' "$clone/tools/release" || fail "the older commit's tools/release was not edited"
commit_all "Older release tools"
older=$(git -C "$clone" rev-parse HEAD)
(cd "$clone" && tools/release) >"$dir/older.log" 2>&1 || { cat "$dir/older.log"; fail "the older commit's release failed"; }
mv "$clone/dist" "$dir/older-dist"
zip=$(release_zip "$dir/older-dist" x64)
unzip -p "$zip" LICENSE | grep -q 'Zipped by older tools' || fail "the older commit's release is not made by its own tools"

git -C "$clone" checkout -q "$older~1" -- tools/release
commit_all "Today's release tools"
(cd "$clone" && tools/release --verify "$zip") >"$dir/verify.log" 2>&1 || true
cat "$dir/verify.log"
grep -qx "MATCH: ${zip##*/} is the release of commit $older" "$dir/verify.log" ||
  fail "today's --verify does not verify the older commit's genuine release as that commit's"

# Commits the work tree's contents, tracked and untracked but not ignored, as
# they are now, in a scratch repository of their own: the release tests clone
# that commit, so that they test the work tree and not an older HEAD. The
# commit keeps HEAD's date, which the zips' entry times come from, its
# changelog is made to describe the release of its version, and it is tagged
# as that release, vVERSION, which tools/release --verify builds.
. "$(dirname "$0")/common.sh"

rm -rf "$scratch"
mkdir -p "$source_repo"
git -C "$source_repo" init -q
(cd "$tree" && git ls-files -z --cached --others --exclude-standard) |
  while IFS= read -r -d '' file; do
    # A tracked file that the work tree has deleted is not part of it.
    if [ -e "$tree/$file" ]; then printf '%s\0' "$file"; fi
  done |
  tar -C "$tree" --null -T - -cf - | tar -C "$source_repo" -xf -
date=$(git -C "$tree" log -1 --format=%cI)
# tools/release releases a version whose changelog heading is the newest and
# with nothing under [Unreleased]. The work tree may hold entries there for
# its next version: the scratch commit files them under the version that
# CMakeLists.txt gives, as that version's release would.
changelog=$source_repo/CHANGELOG.md
version=$(release_version)
if [ -n "$(unreleased_entries "$changelog")" ] || [ "$(newest_changelog_version "$changelog")" != "$version" ]; then
  awk -v heading="$unreleased_heading" -v released="## [$version] - ${date%%T*}" \
    'index($0, heading) == 1 { $0 = released } { print }' "$changelog" >"$changelog.new"
  mv "$changelog.new" "$changelog"
fi
git -C "$source_repo" add -A
GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date \
  git -C "$source_repo" -c user.name="Release tests" -c user.email=release-tests@localhost \
    commit -q -m "The work tree under test"
git -C "$source_repo" -c user.name="Release tests" -c user.email=release-tests@localhost \
  tag -a "v$version" -m "Varnel Tool $version"
echo "committed the work tree as $(git -C "$source_repo" rev-parse HEAD), tagged v$version"

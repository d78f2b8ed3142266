# What --verify takes as the release: the commit that the annotated tag
# vVERSION under refs/tags names, and nothing else. In a clone of its own
# for each case, with the tag moved, made otherwise, missing, or present only
# under another ref, and with commits that the zip's BUILDINFO may name
# instead (a fork's known only under refs/remotes, whose tools/release would
# plant a file, and a branch's of the same version), --verify of the genuine
# unsigned x64 release must build the tag's commit or refuse, naming why,
# and the fork's code must never run. The tree that it builds is the one
# that the repository's objects hold, whatever replace refs or grafts say,
# and one that lists a file twice is refused; a build step that is missing,
# fails or writes nothing is named as such; a clone that git refuses to read
# is refused with git's reason, whatever the user's configuration allows.
# A genuine release of an older commit, made by that commit's own
# tools/release, which wrote LICENSE otherwise, is verified by a later
# commit's --verify as the release of its tag: the rebuild runs the older
# commit's build step.
. "$(dirname "$0")/common.sh"

dir=$scratch/commits
rm -rf "$dir"
mkdir -p "$dir"
version=$(release_version)
tag=v$version
genuine_zip=$(release_zip "$scratch/unsigned/first/varnel/dist" x64)
# The file that the fork's tools/release plants, wherever it is started.
planted=$dir/planted-by-the-fork

git_in() { git -C "$clone" -c user.name=t -c user.email=t@localhost "$@"; }
# A commit whose parent is HEAD and whose tree is HEAD's with the file PATH
# holding what standard input holds, made executable when MODE is 100755.
commit_with() {
  local path=$1 mode=${2:-100644} blob index=$dir/index
  blob=$(git_in hash-object -w --stdin)
  rm -f "$index"
  GIT_INDEX_FILE=$index git_in read-tree HEAD
  GIT_INDEX_FILE=$index git_in update-index --add --cacheinfo "$mode,$blob,$path"
  git_in commit-tree -p HEAD -m "Changes $path" "$(GIT_INDEX_FILE=$index git_in write-tree)"
}
# Moves the tag to the commit COMMIT, as an annotated tag.
retag() { git_in tag -f -a "$tag" -m "Varnel Tool $version" "$1" >/dev/null; }
# A commit of the release's version whose tools/release plants a file.
fork_commit() {
  printf '#!/bin/sh\ntouch %q\n' "$planted" | commit_with tools/release 100755
}
# A commit whose tree lists res/varnel.rc twice, the second with another
# caption: git writes no such tree, so it is made byte by byte.
duplicate_entry_commit() {
  local res planted_rc root
  res=$(git_in rev-parse HEAD:res)
  planted_rc=$(git_in cat-file blob HEAD:res/varnel.rc | sed 's/Varnel Tool/Planted Tool/' | git_in hash-object -w --stdin)
  res=$({ git_in cat-file tree "$res"
          printf '100644 varnel.rc\0'
          /usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes.fromhex(sys.argv[1]))' "$planted_rc"
        } | git_in hash-object -w -t tree --literally --stdin)
  root=$(git_in ls-tree HEAD | sed "s/^\(040000 tree \)[0-9a-f]*\(\tres\)$/\1$res\2/" | git_in mktree)
  git_in commit-tree -p HEAD -m "A tree that lists res/varnel.rc twice" "$root"
}

# Puts the clone into the state that the case NAME needs, and prints the
# commit that the zip's BUILDINFO is to name, if not the tag's. Each step
# stops the case when it fails: errexit is off here.
prepare() {
  local name=$1 other fork_tag ref
  case $name in
    tag-missing) git_in tag -d "$tag" >/dev/null ;;
    tag-lightweight) git_in tag -f "$tag" "$tag^{commit}" >/dev/null ;;
    tag-of-tag)
      git_in tag -a inner -m "An inner tag" "$tag^{commit}" &&
        git_in tag -f -a "$tag" -m "A tag of a tag" inner >/dev/null ;;
    tag-of-tree) git_in tag -f -a "$tag" -m "A tag of a tree" "$tag^{tree}" >/dev/null ;;
    fork-commit)
      other=$(fork_commit) && git_in update-ref refs/remotes/fork/main "$other" && echo "$other" ;;
    fork-tag)
      # The fork's tag, under refs where a lookup by its short name would
      # find it (a remote named refs, a fork's tags), and its commit on a
      # branch named like it.
      other=$(fork_commit) && git_in tag -d "$tag" >/dev/null &&
        git_in tag -a "$tag" -m "The fork's tag" "$other" && fork_tag=$(git_in rev-parse "refs/tags/$tag") &&
        git_in tag -d "$tag" >/dev/null || return
      for ref in "refs/remotes/refs/tags/$tag" "refs/remotes/fork/tags/$tag"; do
        git_in update-ref "$ref" "$fork_tag" || return
      done
      git_in update-ref "refs/heads/$tag" "$other" && echo "$other" ;;
    branch-commit)
      other=$(git_in cat-file blob HEAD:res/varnel.rc | sed 's/Varnel Tool/Varnel Tool (branch)/' | commit_with res/varnel.rc) &&
        git_in update-ref refs/heads/caption "$other" && echo "$other" ;;
    duplicate-entry) other=$(duplicate_entry_commit) && retag "$other" && echo "$other" ;;
    no-build-step)
      other=$(printf '#!/bin/sh\nexit 2\n' | commit_with tools/release 100755) && retag "$other" && echo "$other" ;;
    silent-build-step)
      other=$(printf '#!/bin/sh\n' | commit_with tools/release 100755) && retag "$other" && echo "$other" ;;
    failing-build-step)
      other=$(printf '#!/bin/sh\necho "the build broke" >&2\nexit 1\n' | commit_with tools/release 100755) &&
        retag "$other" && echo "$other" ;;
    replaced-commit)
      other=$(git_in cat-file blob HEAD:res/varnel.rc | sed 's/Varnel Tool/Replaced Tool/' | commit_with res/varnel.rc) &&
        git_in replace "$tag^{commit}" "$other" ;;
    grafts) git_in rev-parse HEAD >"$clone/.git/info/grafts" ;;
    foreign-owner)
      # The user's configuration would let git read a clone of another
      # owner; a verification reads none of it.
      git config --file "$dir/home/.gitconfig" safe.directory '*' && chown -R nobody "$clone" ;;
  esac
}

# case, verdict (MATCH, MISMATCH or refused), what the report must say
# ({tag} is the tag's commit, {other} the one that prepare gave)
cases=(
  "genuine|MATCH|MATCH: ${genuine_zip##*/} is the build of tag $tag, commit {tag}, unsigned"
  "tag-missing|refused|this repository has no tag $tag (refs/tags/$tag): fetch it"
  "tag-lightweight|refused|the tag $tag is not annotated"
  "tag-of-tag|refused|the tag $tag names a tag, not a commit"
  "tag-of-tree|refused|the tag $tag names a tree, not a commit"
  "fork-commit|refused|BUILDINFO gives 'Commit: {other}', where the release of tag $tag (commit {tag}) for x64 gives 'Commit: {tag}'"
  "fork-tag|refused|this repository has no tag $tag"
  "branch-commit|refused|BUILDINFO gives 'Commit: {other}', where the release of tag $tag (commit {tag})"
  "duplicate-entry|refused|the tree of commit {other} lists res/varnel.rc, or a folder of it, twice, which git fsck calls broken"
  "no-build-step|unbuilt|the tools/release of commit {other} has no build step"
  "failing-build-step|unbuilt|the build broke.*the build step of commit {other} failed"
  "silent-build-step|unbuilt|the build step of commit {other} wrote no varnel.exe"
  "replaced-commit|MATCH|is the build of tag $tag, commit {tag}, unsigned"
  "grafts|MATCH|is the build of tag $tag, commit {tag}, unsigned"
  "foreign-owner|refused|git cannot read the repository at .*, and says (.*dubious ownership"
)
verified_as_tagged() {
  local name verdict expected other tagged zip log status=0
  IFS='|' read -r name verdict expected <<<"$1"
  clone=$dir/$name/varnel
  clone_source "$clone"
  tagged=$(git_in rev-parse "$tag^{commit}")
  other=$(prepare "$name") || { failed "the case could not be prepared"; return; }
  expected=${expected//\{tag\}/$tagged}
  expected=${expected//\{other\}/$other}
  zip=$dir/$name/${genuine_zip##*/}
  if [ -n "$other" ]; then
    rewritten_zip "$genuine_zip" "$zip" sed -i "s/^Commit: .*/Commit: $other/" BUILDINFO
  else
    cp "$genuine_zip" "$zip"
  fi
  log=$dir/$name.log
  (cd "$clone" && HOME=$dir/home tools/release --verify "$zip") >"$log" 2>&1 </dev/null || status=$?
  [ "$name" != foreign-owner ] || chown -R "$(id -u)" "$clone"
  escaped <"$log"
  verdict_is "$log" "$status" "$verdict" "$expected" || return
  [ ! -e "$planted" ] || failed "the fork's tools/release ran: it planted $planted"
  ! grep -q grafts "$log" || failed "git read the graft file"
}
mkdir -p "$dir/home"
run_cases verified_as_tagged "${cases[@]}"

echo "=== a release of an older commit"
clone=$dir/older/varnel
clone_source "$clone"
# The older commit's tools/release adds a line to the zip's LICENSE.
# shellcheck disable=SC2016 # the script's own variables
sed -i 's|^  cp "$source/LICENSE" "$files/"$|  { cat "$source/LICENSE"; echo "Zipped by older tools."; } >"$files/LICENSE"|' \
  "$clone/tools/release"
grep -q 'Zipped by older tools' "$clone/tools/release" || fail "the older commit's tools/release was not edited"
git_in commit -q -am "Older release tools"
older=$(git_in rev-parse HEAD)
retag "$older"
(cd "$clone" && tools/release) >"$dir/older.log" 2>&1 || { cat "$dir/older.log"; fail "the older commit's release failed"; }
mv "$clone/dist" "$dir/older-dist"
zip=$(release_zip "$dir/older-dist" x64)
unzip -p "$zip" LICENSE | grep -q 'Zipped by older tools' || fail "the older commit's release is not made by its own tools"
git_in checkout -q "$older~1" -- tools/release
git_in commit -q -am "Today's release tools"
(cd "$clone" && tools/release --verify "$zip") >"$dir/verify.log" 2>&1 || true
cat "$dir/verify.log"
grep -qx "MATCH: ${zip##*/} is the build of tag $tag, commit $older, unsigned" "$dir/verify.log" ||
  fail "today's --verify does not verify the older commit's genuine release as its tag's"

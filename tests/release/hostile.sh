# Makes the release from clones in folders whose names have a space and
# non-ASCII letters, each under one hostile condition: flags for the
# compilers, the linker, the resource compiler or zip in the environment,
# search paths that plant a header, another time zone and locale, a umask
# that keeps files private, or a checkout that git status shows clean but
# that is not its commit's bytes: edited files hidden by skip-worktree (the
# sources, or tools/release itself), smudge filters and line-ending
# conversions through the checkout's or the user's configuration, or an
# object replaced. Each release must be byte for byte the unsigned one, and
# the checkout whose tools/release was edited must verify that one as the
# release of its commit.
. "$(dirname "$0")/common.sh"

dir=$scratch/hostile
rm -rf "$dir"
mkdir -p "$dir/include"
clean=$scratch/unsigned/first/varnel/dist
echo '#error a header planted through the environment was included' >"$dir/include/windows.h"
# The user's own configuration, for the case that needs it: a HOME of this
# test's, whose .gitconfig names an attributes file.
home=$dir/home
mkdir -p "$home"
git config --file "$home/.gitconfig" core.attributesFile "$home/attributes"
git config --file "$home/.gitconfig" filter.tamper.smudge 'sed s/Varnel/Tampered/'
echo '* filter=tamper' >"$home/attributes"

# Puts the clone in CLONE into the state that the case NAME needs.
prepare() {
  local clone=$1 name=$2
  case $name in
    skip-worktree)
      git -C "$clone" update-index --skip-worktree README.md src/main.cpp
      echo "A change that git status does not show." >>"$clone/README.md"
      echo "int hidden_from_git_status;" >>"$clone/src/main.cpp"
      ;;
    skip-worktree-release)
      # The build step of this tools/release adds bytes to the exe.
      git -C "$clone" update-index --skip-worktree tools/release
      # shellcheck disable=SC2016 # the script's own variables
      sed -i 's|^  cp "$build/varnel.exe" "$files/"$|&; echo tampered >>"$files/varnel.exe"|' "$clone/tools/release"
      grep -q 'echo tampered' "$clone/tools/release" || fail "the case $name did not edit tools/release"
      ;;
    info-attributes-filter)
      echo '* filter=tamper' >"$clone/.git/info/attributes"
      git -C "$clone" config filter.tamper.smudge 'sed s/Varnel/Tampered/'
      ;;
    autocrlf) git -C "$clone" config core.autocrlf true ;;
    replaced-object)
      git -C "$clone" replace "$(git -C "$clone" rev-parse HEAD:LICENSE)" \
        "$(sed s/Varnel/Tampered/ "$clone/LICENSE" | git -C "$clone" hash-object -w --stdin)"
      ;;
  esac
}

# case, umask, environment ({dir} is this test's folder, {home} the HOME of
# the user's configuration)
cases=(
  "path|022|"
  "cxxflags|022|CXXFLAGS=-march=haswell"
  "cflags|022|CFLAGS=-march=haswell"
  "ldflags|022|LDFLAGS=-Wl,--image-base=0x10000000"
  "rcflags|022|RCFLAGS=-I{dir}/include"
  "cpath|022|CPATH={dir}/include C_INCLUDE_PATH={dir}/include CPLUS_INCLUDE_PATH={dir}/include"
  "zipopt|022|ZIPOPT=-9"
  "zip|022|ZIP=-9"
  "time-zone-and-locale|022|TZ=Pacific/Kiritimati LANG=C.UTF-8 LC_ALL=C.UTF-8"
  "umask|077|"
  "skip-worktree|022|"
  "skip-worktree-release|022|"
  "info-attributes-filter|022|"
  "global-attributes-filter|022|HOME={home}"
  "autocrlf|022|"
  "replaced-object|022|"
)
hostile_release() {
  local name mask environment words clone status=0
  IFS='|' read -r name mask environment <<<"$1"
  read -ra words <<<"$environment"
  words=("${words[@]//\{dir\}/$dir}")
  words=("${words[@]//\{home\}/$home}")
  clone="$dir/$name Zürich/varnel"
  clone_source "$clone"
  prepare "$clone" "$name"
  [ -z "$(git -C "$clone" status --porcelain)" ] || { failed "git status does not show the clone clean"; return; }
  (cd "$clone" && umask "$mask" && env "${words[@]}" tools/release) >"$dir/$name.log" 2>&1 || status=$?
  cat "$dir/$name.log"
  [ $status = 0 ] || { failed "tools/release exited $status"; return; }
  diff -r "$clean" "$clone/dist" || { failed "the release differs from the one made in a clean environment"; return; }
  [ "$name" = skip-worktree-release ] || return 0
  # Its --verify rebuilds with the commit's build step too.
  (cd "$clone" && tools/release --verify "$(release_zip "$clean" x64)") >"$dir/$name-verify.log" 2>&1 || status=$?
  cat "$dir/$name-verify.log"
  if [ $status != 0 ] || ! grep -q '^MATCH: ' "$dir/$name-verify.log"; then
    failed "the checkout does not verify the clean release as its commit's"
  fi
}
run_cases hostile_release "${cases[@]}"

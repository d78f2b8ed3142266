# Makes the release from clones in folders whose names have a space and
# non-ASCII letters, each under one hostile condition: flags for the
# compilers, the linker, the resource compiler or zip in the environment,
# search paths that plant a header, another time zone and locale, a umask
# that keeps files private, or an edited file hidden from git status by
# skip-worktree. Each release must be byte for byte the unsigned one.
. "$(dirname "$0")/common.sh"

dir=$scratch/hostile
rm -rf "$dir"
mkdir -p "$dir/include"
clean=$scratch/unsigned/first/varnel/dist
echo '#error a header planted through the environment was included' >"$dir/include/windows.h"

# case, umask, environment ({dir} is this test's folder)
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
)
failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r name mask environment <<<"$case"
  read -ra words <<<"$environment"
  words=("${words[@]//\{dir\}/$dir}")
  clone="$dir/$name Zürich/varnel"
  clone_source "$clone"
  if [ "$name" = skip-worktree ]; then
    git -C "$clone" update-index --skip-worktree README.md src/main.cpp
    echo "A change that git status does not show." >>"$clone/README.md"
    echo "int hidden_from_git_status;" >>"$clone/src/main.cpp"
  fi
  echo "=== $name"
  status=0
  (cd "$clone" && umask "$mask" && env "${words[@]}" tools/release) >"$dir/$name.log" 2>&1 || status=$?
  cat "$dir/$name.log"
  if [ $status != 0 ]; then
    echo "FAIL: tools/release exited $status"
    failures=$((failures + 1))
  elif ! diff -r "$clean" "$clone/dist"; then
    echo "FAIL: the release differs from the one made in a clean environment"
    failures=$((failures + 1))
  fi
done
[ $failures = 0 ] || fail "$failures of ${#cases[@]} cases failed"

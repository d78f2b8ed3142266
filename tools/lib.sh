# What the project's shell commands share: sourced by them from the top of the
# work tree, never run. The sourcing script's header comment is its help.

# The comment block under the script's first line, as help, and exit 2.
usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0" >&2
  exit 2
}

# A failure, named by the command that met it.
fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# Ends the command where git cannot read the work tree, with git's reason,
# which names the fix (a checkout owned by another user, say), rather than
# going on with empty lists of files.
require_readable_checkout() {
  local reason
  reason=$(git rev-parse --is-inside-work-tree 2>&1 >/dev/null) ||
    fail "git cannot read the checkout $(pwd): $(escaped <<<"$reason")"
}

# The arches that are released, in the order of a release's files, each
# built by its preset mingw-ARCH: tools/release and its tests follow this
# list.
# shellcheck disable=SC2034 # read by the scripts that source this file
released_archs=(x64 x86 arm64)

# The MinGW-w64 target of an arch (x64, x86, arm64), and the word that
# Debian's package names give it.
mingw_triplet() {
  case $1 in
    x64) echo x86_64-w64-mingw32 ;;
    x86) echo i686-w64-mingw32 ;;
    arm64) echo aarch64-w64-mingw32 ;;
    *) fail "no such arch: $1 (x64, x86 or arm64)" ;;
  esac
}
debian_mingw_arch() {
  case $1 in
    x64) echo x86-64 ;;
    x86) echo i686 ;;
    *) fail "no such arch: $1 (x64 or x86)" ;;
  esac
}

# build_preset [--tests] PRESET DIR [TARGET...]: configures DIR by PRESET,
# then builds the targets named, or everything. --tests turns on the tests of
# the Windows exe (VARNEL_TESTS). A folder is configured here only where it
# holds no build files (its first configure failed or never ran) or lacks the
# tests asked for. Elsewhere the build re-runs CMake itself where a
# CMakeLists.txt or the cache is newer than its build files, which a failed
# configure leaves so; and a benchmark or test that builds in a folder that
# ctest is running from leaves its test list as it is.
build_preset() {
  local tests=OFF
  if [ "$1" = --tests ]; then
    tests=ON
    shift
  fi
  local preset=$1 dir=$2
  shift 2
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  if [ ! -f "$dir/build.ninja" ] ||
     { [ $tests = ON ] && ! grep -qx 'VARNEL_TESTS:BOOL=ON' "$dir/CMakeCache.txt"; }; then
    local configure_options=()
    [ $tests = OFF ] || configure_options=(-DVARNEL_TESTS=ON)
    cmake --preset "$preset" -B "$dir" "${configure_options[@]}" >/dev/null
  fi
  cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
}

# The version that project(varnel VERSION ...) gives in the CMakeLists.txt on
# standard input.
project_version() {
  sed -n 's/^project(varnel VERSION \([^ )]*\).*/\1/p'
}

# The version of the Debian package PACKAGE that is installed.
installed_version() {
  dpkg-query -W -f='${Version}' -- "$1" 2>/dev/null || echo "not installed"
}

# The value of FIELD in the BUILDINFO file INFO.
buildinfo_field() {
  sed -n "s/^$2: //p" "$1"
}

# Text from a file or program, escaped for the terminal it is shown on.
escaped() { cat -v; }

# How Wine is started here. Debian's wine and wine-stable take the 32-bit
# loader whenever it is installed, but a kernel that runs no 32-bit programs
# refuses it ("Exec format error"): there x64 exes run through the 64-bit
# loader, and x86 exes cannot run at all. Whether the loader runs is found
# by starting it. VARNEL_WINE32_LOADER names another loader to try, for the
# tests of this choice.
wine32_loader=${VARNEL_WINE32_LOADER:-/usr/lib/wine/wine}
wine64_loader=/usr/lib/wine/wine64
# The exit status of a command that Wine cannot run here, which ctest takes
# for a skipped test (cmake/wine.cmake reads it from this line).
wine_skip_status=77

# Debian's arm64 Wine, unpacked under build/ by tools/arm64-wine and run by
# qemu's user-mode emulator. VARNEL_QEMU_AARCH64 names another emulator, for
# the tests of a machine that has none.
arm64_wine_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/arm64-wine
qemu_aarch64=${VARNEL_QEMU_AARCH64:-/usr/bin/qemu-aarch64-static}

# Why Wine cannot start exes of ARCH here, or nothing when it can. For arm64
# that is known once tools/arm64-wine has tried to make its root: the
# reason that it left, or whether qemu runs the root's Wine.
wine_unavailable_reason() {
  if [ "$1" = arm64 ]; then
    local root=$arm64_wine_dir/root
    if [ -f "$arm64_wine_dir/unmade" ]; then
      echo "Debian's arm64 Wine could not be made ready here: $(cat "$arm64_wine_dir/unmade"), so ARM64 exes cannot run here"
    elif [ -x "$root/usr/lib/wine/wine64" ] &&
         ! "$qemu_aarch64" -L "$root" "$root/usr/lib/wine/wine64" --version >/dev/null 2>&1; then
      echo "$qemu_aarch64 cannot run Debian's arm64 Wine here, so ARM64 exes cannot run here"
    fi
    return 0
  fi
  [ "$1" = x86 ] || return 0
  if [ ! -e "$wine32_loader" ]; then
    echo "Wine's 32-bit loader $wine32_loader is not installed (Debian's wine32:i386), so Wine cannot start x86 exes here"
  elif ! "$wine32_loader" --version >/dev/null 2>&1; then
    echo "this machine runs no 32-bit programs, so Wine cannot start x86 exes here"
  fi
}

# How a skipped command starts the line that says why, which tools/test has
# tools/skipped-tests look for in what ctest recorded of it.
skip_line_start='skipped: '

# Ends the command as skipped, with the reason, where Wine cannot start exes
# of ARCH here.
skip_unless_wine_runs() {
  local reason
  reason=$(wine_unavailable_reason "$1")
  [ -z "$reason" ] && return 0
  echo "$skip_line_start$reason"
  exit "$wine_skip_status"
}

# Ends the command as failed, with the reason and ADVICE, where Wine cannot
# start exes of ARCH here.
fail_unless_wine_runs() {
  local reason
  reason=$(wine_unavailable_reason "$1")
  [ -z "$reason" ] || fail "$reason${2:+; $2}"
}

# use_wine DIR: has PATH find wine, wineboot, wineserver and winepath as
# this machine can start them. Where the 32-bit loader runs they are
# Debian's own; where it does not, they are the 64-bit ones, made in DIR.
use_wine() {
  [ -n "$(wine_unavailable_reason x86)" ] || return 0
  local bin=$1 tool
  mkdir -p "$bin"
  # Scripts, not links: a loader started by the name wine starts the
  # 32-bit one in its place.
  printf '#!/bin/sh\nexec %s "$@"\n' "$wine64_loader" >"$bin/wine"
  # As Debian's wineserver script starts it: no lingering once idle.
  printf '#!/bin/sh\nexec %s -p0 "$@"\n' /usr/lib/wine/wineserver64 >"$bin/wineserver"
  for tool in wineboot winepath; do
    printf '#!/bin/sh\nexec %s %s.exe "$@"\n' "$wine64_loader" "$tool" >"$bin/$tool"
  done
  chmod +x "$bin/wine" "$bin/wineserver" "$bin/wineboot" "$bin/winepath"
  export WINELOADER=$wine64_loader PATH=$bin:$PATH
}

# The names that Debian gives its default LLVM's tools, without a version.
# Here they would start another LLVM than 16 (Debian 12's default is 14), or
# nothing on a machine without that LLVM: every tool goes by its -16 name.
unversioned_llvm_tools=(clang clang++ clang-cpp clang-format clang-tidy ld.lld lld lld-link
  llvm-ar llvm-ranlib llvm-nm llvm-objdump llvm-readobj llvm-readelf llvm-objcopy
  llvm-strip llvm-dlltool llvm-lib llvm-rc llvm-windres llvm-cvtres llvm-mt
  llvm-symbolizer llvm-profdata llvm-cov llvm-config)

# refuse_unversioned_llvm DIR LOG: puts DIR, with a stand-in for each of those
# names, in front of PATH. A stand-in fails the command that started it and
# adds a line to LOG that names the tool and its caller, so that a caller
# that goes on without it is still found.
refuse_unversioned_llvm() {
  local bin=$1 log=$2 tool
  mkdir -p "$bin"
  : >"$log"
  for tool in "${unversioned_llvm_tools[@]}"; do
    cat >"$bin/$tool" <<STANDIN
#!/bin/sh
caller=\$(tr '\\0' ' ' </proc/\$PPID/cmdline 2>/dev/null)
echo "$tool, started by: \$caller" >>'$log'
echo "$tool: an LLVM tool without its version; call $tool-16" >&2
exit 127
STANDIN
    chmod +x "$bin/$tool"
  done
  export PATH=$bin:$PATH
}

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

# The MinGW-w64 target of an arch (x64, x86), and the word that Debian's
# package names give it.
mingw_triplet() {
  case $1 in
    x64) echo x86_64-w64-mingw32 ;;
    x86) echo i686-w64-mingw32 ;;
    *) fail "no such arch: $1 (x64 or x86)" ;;
  esac
}
debian_mingw_arch() {
  case $1 in
    x64) echo x86-64 ;;
    x86) echo i686 ;;
    *) fail "no such arch: $1 (x64 or x86)" ;;
  esac
}

# build_preset PRESET DIR [TARGET...]: configures DIR by PRESET unless it is
# configured already (a build re-runs CMake when a CMakeLists.txt changes), then
# builds the targets named, or everything. A benchmark or test that builds in a
# folder that ctest is running from leaves its test list as it is.
build_preset() {
  local preset=$1 dir=$2
  shift 2
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  [ -f "$dir/CMakeCache.txt" ] || cmake --preset "$preset" -B "$dir" >/dev/null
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

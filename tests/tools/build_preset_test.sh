# build_preset configures a folder again where its last configure failed or
# never ran, or where it lacks the tests asked for, and leaves a configured
# folder as it is. Each case works a small project of its own whose configure
# fails while a file named "broken" is beside its CMakeLists.txt.
. "$(dirname "$0")/common.sh"

make_project() {
  local project=$scratch/$1
  mkdir -p "$project"
  cat >"$project/CMakePresets.json" <<'JSON'
{
  "version": 6,
  "configurePresets": [{ "name": "probe", "generator": "Ninja", "binaryDir": "${sourceDir}/build" }]
}
JSON
  cat >"$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe LANGUAGES NONE)
option(VARNEL_TESTS "" OFF)
if(EXISTS ${CMAKE_SOURCE_DIR}/broken)
  message(FATAL_ERROR "a broken configure")
endif()
add_custom_target(built ALL COMMAND ${CMAKE_COMMAND} -E touch built-tests-${VARNEL_TESTS})
CMAKE
  echo "$project"
}

# build_preset, quietly, in PROJECT, with ARGS before the preset.
build() {
  local project=$1
  shift
  (cd "$project" && build_preset "$@" probe build) >"$project/out.log" 2>&1
}

# The folder of PROJECT was configured by the last build: its build files
# are not older than its cache.
configured_last() { [ ! "$1/build/CMakeCache.txt" -nt "$1/build/build.ninja" ]; }

# A failure of the case that calls it.
failed() { case_failed "${FUNCNAME[1]#case_}" "$1"; }

case_first_configure_failed() {
  local project
  project=$(make_project first-failed)
  touch "$project/broken"
  ! build "$project" || failed "a broken configure built"
  grep -q 'a broken configure' "$project/out.log" || failed "CMake's message was not shown"
  rm "$project/broken"
  build "$project" || failed "the mended project did not build: $(escaped <"$project/out.log")"
  [ -e "$project/build/built-tests-OFF" ] || failed "nothing was built"
}

case_reconfigure_failed() {
  local project
  project=$(make_project reconfigure-failed)
  build "$project" || failed "the project did not build"
  touch "$project/broken"
  sleep 1
  ! (cd "$project" && cmake --preset probe >/dev/null 2>&1) || failed "a broken configure passed"
  rm "$project/broken"
  build "$project" || failed "the mended project did not build: $(escaped <"$project/out.log")"
  configured_last "$project" || failed "the folder was built from the files of an older configure"
}

case_tests_asked_for() {
  local project
  project=$(make_project tests)
  build "$project" || failed "the project did not build"
  build "$project" --tests || failed "the project did not build with its tests"
  [ -e "$project/build/built-tests-ON" ] || failed "the tests were not turned on"
  build "$project" || failed "the project did not build again"
  grep -qx 'VARNEL_TESTS:BOOL=ON' "$project/build/CMakeCache.txt" ||
    failed "a build without --tests turned the tests off"
}

case_configured_folder_kept() {
  local project before
  project=$(make_project kept)
  build "$project" || failed "the project did not build"
  before=$(stat -c %Y.%y "$project/build/build.ninja")
  sleep 1
  build "$project" || failed "the project did not build again"
  [ "$(stat -c %Y.%y "$project/build/build.ninja")" = "$before" ] ||
    failed "a configured folder was configured again"
}

case_first_configure_failed
case_reconfigure_failed
case_tests_asked_for
case_configured_folder_kept

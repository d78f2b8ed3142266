# The cross-built exes under Wine. Every test that needs Wine runs its command
# through tools/wine-session, which starts Wine as this machine can
# (tools/lib.sh); given the arch, it ends with the skip status, after the
# reason, where Wine cannot start exes of that arch.
#   varnel_wine_session      the command
#   varnel_wine_skip_status  the status that ctest takes for a skipped test
#   varnel_wine_dir          the build's session, which e2e.session.start makes
# A cross build runs its exes through CMAKE_CROSSCOMPILING_EMULATOR,
# wine-emulator in the session for the build's arch: add_test puts it before
# a command that is an exe target of the build, and a test's script is given
# it to put before the exes that it runs.
find_program(VARNEL_WINE wine)
if(NOT VARNEL_WINE)
  message(FATAL_ERROR "wine not found: tools/setup-debian run installs Wine")
endif()
set(varnel_wine_session ${PROJECT_SOURCE_DIR}/tools/wine-session)
file(STRINGS ${PROJECT_SOURCE_DIR}/tools/lib.sh varnel_wine_skip_status REGEX "^wine_skip_status=[0-9]+$")
string(REGEX REPLACE "^wine_skip_status=" "" varnel_wine_skip_status "${varnel_wine_skip_status}")
if(NOT varnel_wine_skip_status)
  message(FATAL_ERROR "tools/lib.sh does not set wine_skip_status")
endif()
set(varnel_wine_dir ${CMAKE_BINARY_DIR}/wine)
if(CMAKE_CROSSCOMPILING)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-emulator ${varnel_wine_dir} ${varnel_arch})
endif()

# varnel_find_tool(VARIABLE NAME PACKAGE [FOLDER]): sets VARIABLE to the
# program NAME, in FOLDER alone where one is given, or stops configuring with
# the Debian package that provides it. Used by the toolchain file, which
# CMake reads before the project, and by the project.
include_guard(GLOBAL)

function(varnel_find_tool variable name package)
  if(ARGC GREATER 3)
    find_program(${variable} NAMES ${name} PATHS ${ARGV3} NO_DEFAULT_PATH)
  else()
    find_program(${variable} NAMES ${name})
  endif()
  if(NOT ${variable})
    message(FATAL_ERROR "${name} not found: install Debian's ${package} (see tools/setup-debian)")
  endif()
endfunction()

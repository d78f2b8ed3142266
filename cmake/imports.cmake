# Import libraries made from the project's own .def files, for the ARM64
# build, which Debian gives no MinGW-w64 import libraries. Each .def file
# names its DLL (LIBRARY) and lists, one a line, the functions that the exes
# linking it may import from it, and nothing else: a call of any other
# function fails the link.
#
#   varnel_import_library(TARGET DEF)   an interface library TARGET that
#                                       links the import library of DEF
#
# The exe's own .def files are in src/platform/imports/; a test's program
# that imports more keeps its own.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/find_tool.cmake)

varnel_find_tool(VARNEL_DLLTOOL llvm-dlltool-16 llvm-16)

function(varnel_import_library target definitions)
  get_filename_component(definitions ${definitions} ABSOLUTE)
  set(library ${CMAKE_BINARY_DIR}/import-libraries/lib${target}.a)
  add_custom_command(OUTPUT ${library}
                     COMMAND ${VARNEL_DLLTOOL} -m arm64 -d ${definitions} -l ${library}
                     DEPENDS ${definitions}
                     COMMENT "Making the import library of ${definitions}"
                     VERBATIM)
  add_custom_target(${target}_file DEPENDS ${library})
  add_library(${target} INTERFACE)
  target_link_libraries(${target} INTERFACE ${library})
  # Followed by every target that links it, so that the library is made first.
  add_dependencies(${target} ${target}_file)
endfunction()

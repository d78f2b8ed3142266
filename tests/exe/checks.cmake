# Registers the checks of the built exe in a MinGW cross build. Included from
# the top-level CMakeLists.txt, so that the fortify probe is compiled in the
# same directory, with the same options, as the program.
#
# The checker is a host program. ExternalProject builds it in a sub-build of
# its own, configured afresh with the host's compiler: the MinGW toolchain
# file is not passed on.
include(ExternalProject)

enable_testing()

add_library(varnel_fortify_probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/fortify_probe.cpp)

set(varnel_checker_dir ${CMAKE_BINARY_DIR}/exe_checks)
ExternalProject_Add(varnel_exe_checks
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}
  BINARY_DIR ${varnel_checker_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)
if(CMAKE_HOST_WIN32)
  set(varnel_checker ${varnel_checker_dir}/varnel_exe_checks.exe)
else()
  set(varnel_checker ${varnel_checker_dir}/varnel_exe_checks)
endif()

# The program's objects are those of its C++ sources; the compiled template
# is an object too, but not the program's code.
set(varnel_checked_files
  --exe $<TARGET_FILE:varnel>
  --objects "$<FILTER:$<TARGET_OBJECTS:varnel>,INCLUDE,[.]cpp[.]obj$>"
  --startup-objects "$<TARGET_OBJECTS:varnel_startup>"
  --fortify-probe $<TARGET_OBJECTS:varnel_fortify_probe>)
foreach(suite IN ITEMS Template Hardening Imports Objects)
  string(TOLOWER ${suite} name)
  add_test(NAME exe.${name}
           COMMAND ${varnel_checker} --gtest_filter=${suite}.* ${varnel_checked_files})
endforeach()

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(varnel_preset mingw-x64)
else()
  set(varnel_preset mingw-x86)
endif()
add_test(NAME exe.reproducible
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DPRESET=${varnel_preset}
                 -DWORK_DIR=${CMAKE_BINARY_DIR}/reproducible
                 -P ${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
set_tests_properties(exe.reproducible PROPERTIES TIMEOUT 900)

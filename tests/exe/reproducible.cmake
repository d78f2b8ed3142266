# Builds varnel.exe twice with the preset PRESET, from two copies of the
# sources at SOURCE_DIR in two different places under WORK_DIR, a few seconds
# apart, and fails unless the two exes are byte for byte the same. Anything
# that leaks the source path, the build path or the time into the exe shows.
#   cmake -DSOURCE_DIR=... -DPRESET=mingw-x64 -DWORK_DIR=... -P reproducible.cmake
foreach(required IN ITEMS SOURCE_DIR PRESET WORK_DIR)
  if(NOT ${required})
    message(FATAL_ERROR "Set ${required}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})

# The source tree without its builds and its history.
file(GLOB entries LIST_DIRECTORIES true ${SOURCE_DIR}/*)
list(FILTER entries EXCLUDE REGEX "/(build|\\.git)$")

function(build_copy copy exe_var)
  file(MAKE_DIRECTORY ${copy})
  file(COPY ${entries} DESTINATION ${copy})
  execute_process(COMMAND ${CMAKE_COMMAND} --preset ${PRESET} -B ${copy}/build
                  WORKING_DIRECTORY ${copy}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "Configuring ${copy} failed:\n${output}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${copy}/build --target varnel
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "Building ${copy} failed:\n${output}")
  endif()
  set(${exe_var} ${copy}/build/varnel.exe PARENT_SCOPE)
endfunction()

build_copy(${WORK_DIR}/first/varnel first_exe)
# Time stamps have a resolution of a second.
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 3)
build_copy(${WORK_DIR}/second/elsewhere/varnel-copy second_exe)

file(SHA256 ${first_exe} first_hash)
file(SHA256 ${second_exe} second_hash)
if(NOT first_hash STREQUAL second_hash)
  file(SIZE ${first_exe} first_size)
  file(SIZE ${second_exe} second_size)
  message(FATAL_ERROR "The two builds differ:\n"
                      "  ${first_exe}: ${first_size} bytes, SHA-256 ${first_hash}\n"
                      "  ${second_exe}: ${second_size} bytes, SHA-256 ${second_hash}")
endif()
message(STATUS "Both builds are ${first_hash}")

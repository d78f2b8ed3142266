# Cross-build for Windows with Debian 12's clang-16 and lld-16, against
# Debian's MinGW-w64 headers and runtime and the C++ library and libgcc of
# its MinGW-w64 GCC. Clang instruments indirect calls for Control Flow Guard
# and lld writes the guard's tables, which GCC 12 and GNU ld cannot.
# VARNEL_MINGW_TRIPLET picks the target: x86_64-w64-mingw32, i686-w64-mingw32
# or aarch64-w64-mingw32. Debian has no MinGW-w64 runtime, import libraries
# or GCC for ARM64: there the exes are built from Debian's MinGW-w64 headers
# alone, with nothing linked but what the project makes (cmake/imports.cmake).
set(CMAKE_SYSTEM_NAME Windows)

if(NOT VARNEL_MINGW_TRIPLET)
  message(FATAL_ERROR "Set VARNEL_MINGW_TRIPLET to x86_64-w64-mingw32, i686-w64-mingw32 or aarch64-w64-mingw32")
endif()
# try_compile runs this file again in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNEL_MINGW_TRIPLET)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${VARNEL_MINGW_TRIPLET}")

include(${CMAKE_CURRENT_LIST_DIR}/find_tool.cmake)

varnel_find_tool(VARNEL_CLANG clang-16 clang-16)
varnel_find_tool(VARNEL_CLANGXX clang++-16 clang-16)
varnel_find_tool(VARNEL_LLD ld.lld-16 lld-16)

if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
  set(mingw_headers /usr/share/mingw-w64/include)
  if(NOT EXISTS ${mingw_headers}/windows.h)
    message(FATAL_ERROR "No MinGW-w64 headers in ${mingw_headers}: install Debian's mingw-w64-common")
  endif()
  # LLVM's resource compiler and archiver. By the name with the version,
  # llvm-windres would preprocess with whichever clang PATH finds first;
  # in LLVM's own folder it takes the clang beside it.
  varnel_find_tool(VARNEL_WINDRES llvm-windres llvm-16 /usr/lib/llvm-16/bin)
  varnel_find_tool(VARNEL_AR llvm-ar-16 llvm-16)
  varnel_find_tool(VARNEL_RANLIB llvm-ranlib-16 llvm-16)
  set(CMAKE_RC_FLAGS_INIT "--target=${VARNEL_MINGW_TRIPLET} -I${mingw_headers}")
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${mingw_headers})
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${mingw_headers})
  # Without a C runtime to link, the compiler checks can only compile, and
  # no exe links the DLLs that CMake's Windows platform adds by default.
  set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
  foreach(language IN ITEMS C CXX)
    set(CMAKE_${language}_STANDARD_LIBRARIES "" CACHE STRING "What every exe links besides its own libraries")
  endforeach()
  set(varnel_linker_flags "\"--ld-path=${VARNEL_LLD}\" -nostdlib")
else()
  # The resource compiler and the archiver are binutils', as for GCC.
  varnel_find_tool(VARNEL_WINDRES ${VARNEL_MINGW_TRIPLET}-windres binutils-mingw-w64)
  varnel_find_tool(VARNEL_AR ${VARNEL_MINGW_TRIPLET}-ar binutils-mingw-w64)
  varnel_find_tool(VARNEL_RANLIB ${VARNEL_MINGW_TRIPLET}-ranlib binutils-mingw-w64)
  # The win32 flavour of MinGW's GCC, whichever one the system's alternatives
  # point at, only says where its C++ library and libgcc are.
  varnel_find_tool(VARNEL_MINGW_GXX ${VARNEL_MINGW_TRIPLET}-g++-win32 g++-mingw-w64)

  execute_process(COMMAND ${VARNEL_MINGW_GXX} -print-libgcc-file-name
                  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(VARNEL_GCC_LIBRARY_DIR "${libgcc}" DIRECTORY)
  if(NOT EXISTS "${VARNEL_GCC_LIBRARY_DIR}/include/c++")
    message(FATAL_ERROR "No C++ headers under ${VARNEL_GCC_LIBRARY_DIR}: install Debian's g++-mingw-w64")
  endif()
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
      ${VARNEL_GCC_LIBRARY_DIR}/include/c++
      ${VARNEL_GCC_LIBRARY_DIR}/include/c++/${VARNEL_MINGW_TRIPLET}
      ${VARNEL_GCC_LIBRARY_DIR}/include/c++/backward)
  set(varnel_linker_flags "\"--ld-path=${VARNEL_LLD}\" \"-L${VARNEL_GCC_LIBRARY_DIR}\"")
endif()

set(CMAKE_C_COMPILER "${VARNEL_CLANG}")
set(CMAKE_CXX_COMPILER "${VARNEL_CLANGXX}")
set(CMAKE_C_COMPILER_TARGET ${VARNEL_MINGW_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${VARNEL_MINGW_TRIPLET})
set(CMAKE_RC_COMPILER "${VARNEL_WINDRES}")
set(CMAKE_AR "${VARNEL_AR}" CACHE FILEPATH "")
set(CMAKE_RANLIB "${VARNEL_RANLIB}" CACHE FILEPATH "")

# The flags are a command line of their own: each is quoted, for paths with spaces.
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${varnel_linker_flags}")
endforeach()

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-build for Windows with Debian's MinGW-w64 toolchains.
# VARNEL_MINGW_TRIPLET picks the target: x86_64-w64-mingw32 or i686-w64-mingw32.
set(CMAKE_SYSTEM_NAME Windows)

if(NOT VARNEL_MINGW_TRIPLET)
  message(FATAL_ERROR "Set VARNEL_MINGW_TRIPLET to x86_64-w64-mingw32 or i686-w64-mingw32")
endif()
# try_compile runs this file again in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VARNEL_MINGW_TRIPLET)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${VARNEL_MINGW_TRIPLET}")

# The win32 flavour of the compilers, whichever one the system's alternatives
# point at, so that every machine builds the same exe.
foreach(tool IN ITEMS gcc-win32 g++-win32 windres)
  string(MAKE_C_IDENTIFIER "${tool}" tool_var)
  find_program(VARNEL_MINGW_${tool_var} NAMES ${VARNEL_MINGW_TRIPLET}-${tool})
  if(NOT VARNEL_MINGW_${tool_var})
    message(FATAL_ERROR "${VARNEL_MINGW_TRIPLET}-${tool} not found: install Debian's "
                        "g++-mingw-w64-x86-64-win32 and g++-mingw-w64-i686-win32 packages")
  endif()
endforeach()
set(CMAKE_C_COMPILER "${VARNEL_MINGW_gcc_win32}")
set(CMAKE_CXX_COMPILER "${VARNEL_MINGW_g___win32}")
set(CMAKE_RC_COMPILER "${VARNEL_MINGW_windres}")

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

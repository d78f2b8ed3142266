# The exe's start-up runtime for the MinGW builds, in place of MinGW's
# start-up and libssp's guard set-up (why: docs/startup.md). Included from
# the top-level CMakeLists.txt.
#
#   varnel_use_startup(TARGET)   makes the runtime TARGET's entry point and
#                                links its guard and failure routines
#
# A target compiled with the stack protector needs it, or the guard and the
# failure routine are missing at link time.
enable_language(C)

# An archive, so that a probe of the tests can link its own version of a
# part (a load configuration, the lookups) in place of the runtime's.
add_library(varnel_startup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/prepare_process.c
  ${CMAKE_CURRENT_LIST_DIR}/dll_search.c
  ${CMAKE_CURRENT_LIST_DIR}/load_config.c
  ${CMAKE_CURRENT_LIST_DIR}/loaded_function.c
  ${CMAKE_CURRENT_LIST_DIR}/stack_guard.c
  ${CMAKE_CURRENT_LIST_DIR}/stack_check_failure.c)
# The entry points, one for each kind of exe: each refers to what only that
# kind links.
add_library(varnel_gui_entry OBJECT ${CMAKE_CURRENT_LIST_DIR}/entry.c)
add_library(varnel_console_entry OBJECT ${CMAKE_CURRENT_LIST_DIR}/console_entry.c)
# Compiled with the exe's hardening, but for the stack protector: the guard
# is replaced under the entry point's own frame.
foreach(part IN ITEMS varnel_startup varnel_gui_entry varnel_console_entry)
  target_compile_options(${part} PRIVATE $<TARGET_PROPERTY:varnel_hardened,INTERFACE_COMPILE_OPTIONS>
                         -fno-stack-protector)
endforeach()

# The linker takes the entry point by its symbol, which carries the x86 C prefix.
if(varnel_arch STREQUAL x86)
  set(varnel_startup_prefix _)
else()
  set(varnel_startup_prefix "")
endif()
# What the runtime imports, and, for the fortified routines alone, libssp: with
# the guard and both failure routines defined here, its own set-up is never
# pulled in. ARM64 has no libssp, and its imports come from the exe's lists
# (the top-level CMakeLists.txt).
if(varnel_arch STREQUAL arm64)
  set(varnel_startup_libraries varnel_imports_kernel32 varnel_imports_msvcrt)
else()
  set(varnel_startup_libraries ssp)
endif()

# Makes TARGET, a GUI program, enter at its own function ENTRY without
# MinGW's start-up files; GUARDED, with the guard's tables that lld writes
# for the load configuration to name.
function(varnel_link_gui_entry target entry)
  cmake_parse_arguments(PARSE_ARGV 2 arg GUARDED "" "")
  set(options -nostartfiles)
  if(arg_GUARDED)
    list(APPEND options -mguard=cf)
  endif()
  target_link_options(${target} PRIVATE ${options} -Wl,--entry=${varnel_startup_prefix}${entry})
endfunction()

function(varnel_use_startup target)
  target_link_libraries(${target} PRIVATE varnel_startup ${varnel_startup_libraries})
  # A GUI program enters WinMain from the runtime, without MinGW's start-up
  # files, and lld writes the guard's tables that the runtime's load
  # configuration names. A console program runs MinGW's start-up, whose
  # callbacks the tables would leave out, so it is linked without them.
  get_target_property(gui ${target} WIN32_EXECUTABLE)
  if(gui)
    target_link_libraries(${target} PRIVATE varnel_gui_entry)
    varnel_link_gui_entry(${target} VarnelStartup GUARDED)
  elseif(varnel_arch STREQUAL arm64)
    message(FATAL_ERROR "${target}: a console exe runs MinGW's start-up, which Debian has none of for ARM64")
  else()
    target_link_libraries(${target} PRIVATE varnel_console_entry)
    target_link_options(${target} PRIVATE -Wl,--entry=${varnel_startup_prefix}VarnelConsoleStartup)
    # Clang takes MinGW-w64's own crtbegin.o and crtend.o, which are empty:
    # they are for LLVM's unwinder, which finds the unwind tables itself.
    # libgcc's x86 unwinder knows only the tables registered with it, which
    # GCC's pair does at start-up; without it every throw ends the program.
    target_link_options(${target} PRIVATE -B${VARNEL_GCC_LIBRARY_DIR})
  endif()
  varnel_keep_load_config(${target})
endfunction()

# Nothing refers to the load configuration but the linker, which would not
# take it out of the archive by itself.
function(varnel_keep_load_config target)
  target_link_options(${target} PRIVATE -Wl,--undefined=${varnel_startup_prefix}_load_config_used)
endfunction()

# The exe's start-up runtime for the MinGW builds, in place of the guard set-up
# of GCC's libssp (which seeds its guard through a crypto provider and fails
# with an illegal instruction). Included from the top-level CMakeLists.txt.
#
#   varnel_use_startup(TARGET)   makes the runtime TARGET's entry point and
#                                links its guard and failure routines
#
# A target compiled with the stack protector needs it, or the guard and the
# failure routine are missing at link time.
enable_language(C)

add_library(varnel_startup OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/entry.c
  ${CMAKE_CURRENT_LIST_DIR}/dll_search.c
  ${CMAKE_CURRENT_LIST_DIR}/loaded_function.c
  ${CMAKE_CURRENT_LIST_DIR}/stack_guard.c
  ${CMAKE_CURRENT_LIST_DIR}/stack_check_failure.c)
# The guard is replaced under the entry point's own frame.
target_compile_options(varnel_startup PRIVATE -fno-stack-protector)

# GNU ld takes the entry point by its symbol, which carries the x86 C prefix.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(varnel_startup_prefix _)
else()
  set(varnel_startup_prefix "")
endif()

function(varnel_use_startup target)
  # libssp comes after the runtime for the fortified routines alone: with the
  # guard and both failure routines defined here, its own set-up is never
  # pulled in.
  target_link_libraries(${target} PRIVATE varnel_startup ssp)
  # MinGW's start-up for a GUI program tells the C runtime so; a console
  # program has its own.
  get_target_property(gui ${target} WIN32_EXECUTABLE)
  if(gui)
    set(entry VarnelStartup)
  else()
    set(entry VarnelConsoleStartup)
  endif()
  target_link_options(${target} PRIVATE -Wl,--entry=${varnel_startup_prefix}${entry})
endfunction()

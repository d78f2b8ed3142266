# The ARM64 driver's process-start cases and the start-up probe that they
# run, in C: Debian 12 has no C++ or C runtime for Windows on ARM64 to build
# the x64 and x86 ones (../tests.cmake) with. Included from
# tests/e2e/arm64/CMakeLists.txt once the driver is defined; its test of
# each process-start group runs the probe in place of varnel.exe.
target_sources(e2e_arm64_driver PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/probe_run.c
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_faults.c
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_guard.c
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_guard_check.c
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_winmain.c)
# Before the C++ driver's folder, whose cases.h is not the C one.
target_include_directories(e2e_arm64_driver BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e/arm64 ${CMAKE_CURRENT_LIST_DIR})

# Built as varnel.exe is, with its options and start-up runtime.
add_executable(startup_probe WIN32 ${CMAKE_CURRENT_LIST_DIR}/startup_probe.c)
target_include_directories(startup_probe PRIVATE ${PROJECT_SOURCE_DIR}/startup)
target_link_libraries(startup_probe PRIVATE varnel_hardened)
varnel_use_startup(startup_probe)
varnel_import_library(startup_probe_imports_kernel32 ${CMAKE_CURRENT_LIST_DIR}/kernel32.def)
target_link_libraries(startup_probe PRIVATE startup_probe_imports_kernel32)

# The guard seeded by the runtime (cases_process_start_guard_seeded.c): the
# unseeded probe's load configuration names no security cookie, so that the
# runtime seeds the guard itself, and it imports no advapi32, so that the
# runtime must load it for its random source; the weak-random probe is the
# unseeded one with a random source that gives what the case asks for,
# through the runtime's lookups. As ../tests.cmake builds them from the x64
# and x86 probe.
target_sources(e2e_arm64_driver PRIVATE ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_guard_seeded.c)
add_library(load_config_without_cookie OBJECT ${PROJECT_SOURCE_DIR}/startup/load_config.c)
target_compile_definitions(load_config_without_cookie PRIVATE LOADER_SEEDS_GUARD=0)
target_link_libraries(load_config_without_cookie PRIVATE varnel_hardened)
foreach(probe IN ITEMS unseeded_probe weak_random_probe)
  add_executable(${probe} WIN32 ${CMAKE_CURRENT_LIST_DIR}/startup_probe.c)
  target_include_directories(${probe} PRIVATE ${PROJECT_SOURCE_DIR}/startup)
  target_link_libraries(${probe} PRIVATE varnel_hardened load_config_without_cookie startup_probe_imports_kernel32)
  varnel_use_startup(${probe})
  add_dependencies(e2e_arm64_driver ${probe})
endforeach()
target_sources(weak_random_probe PRIVATE ${CMAKE_CURRENT_LIST_DIR}/scripted_random.c)

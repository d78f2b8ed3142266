# The start-up runtime's cases of the end-to-end driver, and with MinGW the
# probes that they run, which the driver finds beside itself. Included from
# tests/e2e/CMakeLists.txt once the driver is defined, so that the Windows
# kit there packs the probes (e2e_probes, windows_only_probes).
target_sources(e2e_driver PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/process_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_faults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_guard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_guard_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_winmain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cases_process_start_loads.cpp
  ${CMAKE_CURRENT_LIST_DIR}/loader_trace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cases_windows_only.cpp)
# They are cases of the driver, and include its headers.
target_include_directories(e2e_driver PRIVATE ${PROJECT_SOURCE_DIR}/tests/e2e)

if(MINGW)
  set(probes ${CMAKE_CURRENT_LIST_DIR}/probes)
  # The start-up probe is built as varnel.exe is, with its imports, which
  # probes/varnel_imports.cpp takes from the operations' list.
  set_source_files_properties(${probes}/varnel_imports.cpp PROPERTIES INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/src)
  add_executable(startup_probe WIN32 ${probes}/startup_probe.cpp ${probes}/varnel_imports.cpp)
  target_include_directories(startup_probe PRIVATE ${PROJECT_SOURCE_DIR}/startup)
  target_link_libraries(startup_probe PRIVATE varnel_hardened ${varnel_platform_dlls})
  varnel_use_startup(startup_probe)
  # The unseeded probe's load configuration names no security cookie, so
  # that the runtime seeds the guard itself, and it imports no advapi32, so
  # that the runtime must load it for its random source.
  add_library(load_config_without_cookie OBJECT ${PROJECT_SOURCE_DIR}/startup/load_config.c)
  target_compile_definitions(load_config_without_cookie PRIVATE LOADER_SEEDS_GUARD=0)
  target_link_libraries(load_config_without_cookie PRIVATE varnel_hardened)
  add_executable(unseeded_probe WIN32 ${probes}/startup_probe.cpp)
  target_include_directories(unseeded_probe PRIVATE ${PROJECT_SOURCE_DIR}/startup)
  target_link_libraries(unseeded_probe PRIVATE varnel_hardened load_config_without_cookie kernel32)
  varnel_use_startup(unseeded_probe)
  # The weak-random probe is the unseeded one with a random source that
  # gives what the case asks for, through the runtime's lookups.
  add_executable(weak_random_probe WIN32 ${probes}/startup_probe.cpp ${probes}/scripted_random.cpp)
  target_include_directories(weak_random_probe PRIVATE ${PROJECT_SOURCE_DIR}/startup)
  target_link_libraries(weak_random_probe PRIVATE varnel_hardened load_config_without_cookie kernel32)
  varnel_use_startup(weak_random_probe)
  # The old-Windows probe is the unseeded one with varnel.exe's imports,
  # linked with the lookups of a Windows without SetDefaultDllDirectories
  # and fast-fail in place of the runtime's.
  add_executable(old_windows_probe WIN32 ${probes}/startup_probe.cpp ${probes}/varnel_imports.cpp
                 ${probes}/old_windows_lookups.cpp)
  target_include_directories(old_windows_probe PRIVATE ${PROJECT_SOURCE_DIR}/startup)
  target_link_libraries(old_windows_probe PRIVATE varnel_hardened load_config_without_cookie ${varnel_platform_dlls})
  varnel_use_startup(old_windows_probe)
  # The at-once probe has varnel.exe's imports and no runtime: its entry
  # point ends the process. The load probe and the planted DLL are built
  # without the start-up runtime too, and so without the stack protector
  # that needs it.
  add_executable(at_once_probe WIN32 ${probes}/at_once_probe.cpp ${probes}/varnel_imports.cpp)
  target_compile_options(at_once_probe PRIVATE -fno-stack-protector)
  target_link_libraries(at_once_probe PRIVATE ${varnel_platform_dlls})
  varnel_link_gui_entry(at_once_probe EndAtOnce)
  add_executable(load_probe WIN32 ${probes}/load_probe.cpp)
  target_compile_options(load_probe PRIVATE -fno-stack-protector)
  target_link_options(load_probe PRIVATE -municode)
  add_library(planted_dll SHARED ${probes}/planted_dll.cpp)
  set_target_properties(planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted)
  target_compile_options(planted_dll PRIVATE -fno-stack-protector)
  set(e2e_probes startup_probe unseeded_probe weak_random_probe old_windows_probe at_once_probe load_probe planted_dll)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_only_probes.cmake)
  add_dependencies(e2e_driver ${e2e_probes})
endif()

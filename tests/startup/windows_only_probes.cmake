# The probes of the windows-only group, built as varnel.exe is, with its
# flags, start-up runtime and load configuration (see cases_windows_only.cpp), from tests.cmake.
add_executable(windows_only_guard_probe WIN32 ${probes}/windows_only_guard_probe.cpp)
target_include_directories(windows_only_guard_probe PRIVATE ${PROJECT_SOURCE_DIR}/startup)
target_link_libraries(windows_only_guard_probe PRIVATE varnel_hardened)
varnel_use_startup(windows_only_guard_probe)
add_executable(windows_only_dependent_load_probe WIN32 ${probes}/windows_only_dependent_load_probe.cpp)
target_link_libraries(windows_only_dependent_load_probe PRIVATE varnel_hardened version kernel32)
varnel_use_startup(windows_only_dependent_load_probe)
# The entry guard probe has the load configuration without the runtime's
# entry point: its own runs first, and finds the guard as the loader left it.
# Like the runtime, it has the exe's hardening but for the stack protector.
add_executable(windows_only_entry_guard_probe WIN32 ${probes}/windows_only_entry_guard_probe.cpp)
target_compile_options(windows_only_entry_guard_probe PRIVATE
                       $<TARGET_PROPERTY:varnel_hardened,INTERFACE_COMPILE_OPTIONS> -fno-stack-protector)
target_link_options(windows_only_entry_guard_probe PRIVATE $<TARGET_PROPERTY:varnel_hardened,INTERFACE_LINK_OPTIONS>)
target_link_libraries(windows_only_entry_guard_probe PRIVATE varnel_startup kernel32)
varnel_link_gui_entry(windows_only_entry_guard_probe GuardAtEntry GUARDED)
varnel_keep_load_config(windows_only_entry_guard_probe)
set(windows_only_probes windows_only_guard_probe windows_only_dependent_load_probe windows_only_entry_guard_probe)
# Only x64 exes ask for the shadow stack (CETCOMPAT).
if(varnel_arch STREQUAL x64)
  add_executable(windows_only_shadow_stack_probe WIN32 ${probes}/windows_only_shadow_stack_probe.cpp)
  target_link_libraries(windows_only_shadow_stack_probe PRIVATE varnel_hardened)
  varnel_use_startup(windows_only_shadow_stack_probe)
  list(APPEND windows_only_probes windows_only_shadow_stack_probe)
endif()
list(APPEND e2e_probes ${windows_only_probes})

# Registers the checks of the built exe in a MinGW cross build. Included from
# the top-level CMakeLists.txt, so that the fortify probe is compiled in the
# same directory, with the same options and hardening, as the program.
#
# The checks are Python suites that read the files with pefile and LLVM's
# object tools. They run under Debian's own Python, which is the one that
# python3-pefile installs for.
include(${PROJECT_SOURCE_DIR}/cmake/find_tool.cmake)

find_program(VARNEL_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(VARNEL_SYSTEM_PYTHON)
  execute_process(COMMAND ${VARNEL_SYSTEM_PYTHON} -c "import pefile"
                  RESULT_VARIABLE varnel_no_pefile OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT VARNEL_SYSTEM_PYTHON OR varnel_no_pefile)
  message(FATAL_ERROR "/usr/bin/python3 with pefile not found: install Debian's python3-pefile "
                      "(see tools/setup-debian)")
endif()
varnel_find_tool(VARNEL_READOBJ llvm-readobj-16 llvm-16)
varnel_find_tool(VARNEL_OBJDUMP llvm-objdump-16 llvm-16)
varnel_find_tool(VARNEL_NM llvm-nm-16 llvm-16)

add_library(varnel_fortify_probe OBJECT ${CMAKE_CURRENT_LIST_DIR}/fortify_probe.cpp)
target_link_libraries(varnel_fortify_probe PRIVATE varnel_hardened)

# The stripped exe keeps no names; lld's map of it says where each symbol
# went. Writing it leaves the exe's bytes as they are, and the names in it
# stay as the objects have them.
set(varnel_link_map ${CMAKE_BINARY_DIR}/varnel.map)
target_link_options(varnel PRIVATE -Wl,-Map=${varnel_link_map},--no-demangle)

# The program's objects are those of its C++ sources; the compiled template
# is an object too, but not the program's code.
set(varnel_checked_files
  --exe $<TARGET_FILE:varnel>
  --link-map ${varnel_link_map}
  --objects "$<FILTER:$<TARGET_OBJECTS:varnel>,INCLUDE,[.]cpp[.]obj$>"
  --startup-objects "$<TARGET_OBJECTS:varnel_startup>$<SEMICOLON>$<TARGET_OBJECTS:varnel_gui_entry>"
  --fortify-probe $<TARGET_OBJECTS:varnel_fortify_probe>
  --readobj ${VARNEL_READOBJ} --objdump ${VARNEL_OBJDUMP} --nm ${VARNEL_NM})
# The .def files of the import libraries that the build makes itself (ARM64).
if(varnel_import_definitions)
  string(REPLACE ";" "$<SEMICOLON>" definitions "${varnel_import_definitions}")
  list(APPEND varnel_checked_files --import-definitions "${definitions}")
endif()
# Each module NAME_test.py is the test exe.NAME, and runs every TestCase
# class in it, so that a class or a module added here runs without being
# named anywhere else.
file(GLOB varnel_check_modules CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.py)
foreach(path IN LISTS varnel_check_modules)
  get_filename_component(module ${path} NAME_WE)
  string(REGEX REPLACE "_test$" "" name ${module})
  add_test(NAME exe.${name}
           COMMAND ${VARNEL_SYSTEM_PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/run_checks.py ${module}
                   ${varnel_checked_files})
endforeach()

# lld's warnings are fatal for every exe of the build (see the top-level
# CMakeLists.txt): a load configuration that is misaligned, too small for
# the guard's fields or that holds other guard values than lld's makes it
# warn, and so fails the link. Each fault is linked on its own, and a
# control without one must link; each test builds one, saying which error
# it must end with.
set(varnel_load_config_faults
  "control" ""
  "misaligned" "error: '_load_config_used' is misaligned"
  "undersized" "error: '_load_config_used' structure too small to include GuardFlags"
  "guard-field" "error: GuardCFFunctionTable not set correctly in '_load_config_used'")
set(number 0)
while(varnel_load_config_faults)
  list(POP_FRONT varnel_load_config_faults fault error)
  string(REPLACE "-" "_" target load_config_${fault})
  add_executable(${target} WIN32 EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/faulty_load_config.c)
  target_compile_definitions(${target} PRIVATE LOAD_CONFIG_FAULT=${number})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/startup)
  target_compile_options(${target} PRIVATE -fno-stack-protector)
  varnel_link_gui_entry(${target} FaultyLoadConfigEntry GUARDED)
  add_test(NAME exe.load-config.${fault}
           COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
  # The builds share the build tree's own records.
  set_tests_properties(exe.load-config.${fault} PROPERTIES RESOURCE_LOCK varnel_build_tree)
  if(error)
    set_tests_properties(exe.load-config.${fault} PROPERTIES PASS_REGULAR_EXPRESSION "${error}")
  endif()
  math(EXPR number "${number} + 1")
endwhile()

# The ARM64 branch check, against exes whose one faulty branch it must name
# (arm64_branches.c), and a control that it must pass. Each fault's test
# passes on the failure that names its branch and what the register held.
if(varnel_arch STREQUAL arm64)
  set(varnel_branch_faults
    "control" ""
    "unchecked" "blr x8 branches to whatever an instruction at [^ ]+ [(]BranchFixtureEntry[+]0x[0-9a-f]+[)] left in x0"
    "moved" "blr x8 branches to whatever an instruction at [^ ]+ [(]BranchFixtureEntry[+]0x[0-9a-f]+[)] left in x8"
    "other" "blr x8 branches to whatever an instruction at [^ ]+ [(]BranchFixtureEntry[+]0x[0-9a-f]+[)] left in x0"
    "data" "blr x8 branches to a pointer read from [^ ]+ [(]BranchFixturePointer[)]"
    "merged" "blr x8 branches to whatever paths that disagree, entering the block"
    "clobbered" "blr x10 branches to whatever a call at")
  set(number 0)
  while(varnel_branch_faults)
    list(POP_FRONT varnel_branch_faults fault error)
    set(target arm64_branches_${fault})
    add_executable(${target} WIN32 ${CMAKE_CURRENT_LIST_DIR}/arm64_branches.c)
    target_compile_definitions(${target} PRIVATE BRANCH_FAULT=${number})
    target_link_libraries(${target} PRIVATE varnel_startup varnel_imports_kernel32)
    target_link_options(${target} PRIVATE -nostartfiles -mguard=cf -Wl,--entry=BranchFixtureEntry
                        -Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map)
    varnel_keep_load_config(${target})
    add_test(NAME exe.arm64-branches.${fault}
             COMMAND ${VARNEL_SYSTEM_PYTHON} -B ${CMAKE_CURRENT_LIST_DIR}/run_checks.py
                     guard_test.Branches.test_register_indirect_branches_follow_their_check
                     --exe $<TARGET_FILE:${target}> --link-map ${CMAKE_BINARY_DIR}/${target}.map
                     --objects $<TARGET_OBJECTS:${target}> --startup-objects $<TARGET_OBJECTS:${target}>
                     --fortify-probe $<TARGET_OBJECTS:varnel_fortify_probe>
                     --readobj ${VARNEL_READOBJ} --objdump ${VARNEL_OBJDUMP} --nm ${VARNEL_NM})
    if(error)
      set_tests_properties(exe.arm64-branches.${fault} PROPERTIES PASS_REGULAR_EXPRESSION "${error}")
    endif()
    math(EXPR number "${number} + 1")
  endwhile()
endif()

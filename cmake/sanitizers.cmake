# The sanitizers of the native builds: the unit tests run under them, and the
# fuzzer adds its own coverage to them. The flags are GCC and Clang spellings.
include_guard(GLOBAL)

set(VARNEL_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

option(VARNEL_SANITIZE "Build the program, the simulation and the tests with ASan and UBSan" ON)

# Compiles and links the target with the sanitizers, where the compiler
# knows their flags.
function(varnel_sanitize target)
  if(VARNEL_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE ${VARNEL_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${VARNEL_SANITIZER_FLAGS})
  endif()
endfunction()

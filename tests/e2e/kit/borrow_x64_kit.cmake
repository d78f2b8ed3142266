# cmake -DKIT=FILE -DCOPY=FILE -P borrow_x64_kit.cmake: copies the x64 test
# kit, whose driver and runner the ARM64 kit holds, where the copy differs,
# and fails with the build that makes it where it is missing.
if(NOT EXISTS "${KIT}")
  message(FATAL_ERROR "${KIT} is missing: the ARM64 kit takes its driver and runner from the x64 kit, "
                      "which the mingw-x64 preset's build with -DVARNEL_TESTS=ON makes (tools/test builds it first)")
endif()
file(COPY_FILE "${KIT}" "${COPY}" ONLY_IF_DIFFERENT)

# Runs the fuzzer for at most RUNS inputs and SECONDS seconds on a fresh copy
# of the seed corpus in WORK, so that the inputs it adds, and any that makes
# it fail, stay in the build directory and out of the source tree.
#
#   cmake -DFUZZER=... -DSEEDS=... -DWORK=... -DRUNS=... -DSECONDS=... -P run_fuzzer.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/failures")
file(COPY "${SEEDS}/" DESTINATION "${WORK}/corpus" PATTERN made EXCLUDE)

execute_process(
  COMMAND "${FUZZER}" -runs=${RUNS} -max_total_time=${SECONDS} -max_len=4096
          -print_final_stats=1 "-artifact_prefix=${WORK}/failures/" "${WORK}/corpus"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the fuzzer failed (${result}); the input that made it fail is in "
                      "${WORK}/failures/, and ${FUZZER} <that file> runs it again")
endif()

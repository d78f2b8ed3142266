# The stand-ins that tools/test puts in front of PATH: an LLVM tool started by
# its name without the version fails its caller and is logged with the
# caller's command line, and the tools with their version still run.
. "$(dirname "$0")/common.sh"

log=$scratch/calls.log
refuse_unversioned_llvm "$scratch/bin" "$log"

# The names that Debian 12 gives LLVM 14's tools, and so must never run here.
for tool in clang clang++ ld.lld lld lld-link llvm-ar llvm-nm llvm-objdump llvm-readobj \
            llvm-windres llvm-dlltool clang-format; do
  : >"$log"
  status=0
  # A caller that is not replaced by the tool it starts.
  bash -c "$tool --version || exit" >"$scratch/out" 2>&1 || status=$?
  [ $status -ne 0 ] || case_failed "$tool" "ran: $(escaped <"$scratch/out")"
  grep -q "call $tool-16" "$scratch/out" || case_failed "$tool" "did not say to call $tool-16"
  grep -qxF "$tool, started by: bash -c $tool --version || exit " "$log" ||
    case_failed "$tool" "the log does not name it and its caller: $(escaped <"$log")"
done

for tool in clang-16 ld.lld-16 llvm-readobj-16; do
  "$tool" --version >/dev/null || case_failed "$tool" "the tool with its version did not run"
done

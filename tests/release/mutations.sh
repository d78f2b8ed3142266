# The signed release's exe and zip for each architecture, every byte of the
# exe changed in turn and a few thousand random mutations, through --verify's
# steps (mutations.py), with a seed that changes from run to run and is
# printed, so that a failure can be run again.
. "$(dirname "$0")/common.sh"

seed=${VARNEL_MUTATION_SEED:-$(date +%s)}
echo "seed $seed (VARNEL_MUTATION_SEED=$seed runs these again)"
dist=$scratch/unsigned/first/varnel/dist
mutated() {
  local arch=$1
  timeout 120 /usr/bin/python3 "$(dirname "$0")/mutations.py" "$tree/tools/verify-release" \
    "$(release_zip "$scratch/signed/varnel/dist" "$arch")" "$dist/varnel-$(release_version)-windows-$arch/varnel.exe" \
    2000 "$seed" || failed "the mutations of the $arch release found the faults above"
}
run_cases mutated "${released_archs[@]}"

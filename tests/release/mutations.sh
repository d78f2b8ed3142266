# A few thousand randomly mutated signed exes and zips through --verify's
# checks (mutations.py), with a seed that changes from run to run and is
# printed, so that a failure can be run again.
. "$(dirname "$0")/common.sh"

seed=${VARNEL_MUTATION_SEED:-$(date +%s)}
echo "seed $seed (VARNEL_MUTATION_SEED=$seed runs these again)"
dist=$scratch/unsigned/first/varnel/dist
exe=$dist/varnel-$(release_version)-windows-x64/varnel.exe
timeout 120 /usr/bin/python3 "$(dirname "$0")/mutations.py" "$tree/tools/verify-release" \
  "$(release_zip "$scratch/signed/varnel/dist" x64)" "$exe" 4000 "$seed"

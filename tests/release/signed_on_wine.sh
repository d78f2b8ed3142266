# Starts and closes the signed release's exe for ARCH under Wine, with the
# end-to-end driver's opening and closing cases, as the unsigned build is:
# for ARM64, the ARM64 driver's lookup and closing cases under the arm64
# Wine in emulation.
#   signed_on_wine.sh WORK_TREE SCRATCH ARCH SESSION
. "$(dirname "$0")/common.sh"
arch=$1 session=$2
skip_unless_wine_runs "$arch"

exe_dir=$scratch/signed/wine-$arch
rm -rf "$exe_dir"
mkdir -p "$exe_dir"
unzip -q "$(release_zip "$scratch/signed/varnel/dist" "$arch")" varnel.exe -d "$exe_dir"
osslsigncode verify -in "$exe_dir/varnel.exe" -CAfile "$scratch/signed/certs/ca.crt" >/dev/null ||
  fail "the $arch exe under test is not the signed one"
# Run as the build's tests run them, through its emulator.
if [ "$arch" = arm64 ]; then
  driver=$tree/build/mingw-arm64/tests/e2e/arm64/e2e_arm64_driver.exe
  groups=(lookup closing)
else
  driver=$tree/build/mingw-$arch/tests/e2e/e2e_driver.exe
  groups=(opening closing)
fi
run_group() { "$tree/cmake/wine-emulator" "$session" "$arch" "$driver" "$1" "$exe_dir/varnel.exe"; }
for group in "${groups[@]}"; do
  run_group "$group" || fail "the signed $arch exe fails the end-to-end $group cases"
done

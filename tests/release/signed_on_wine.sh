# Starts and closes the signed release's exe for ARCH under Wine, with the
# end-to-end driver's opening and closing cases, as the unsigned build is.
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
driver=$tree/build/mingw-$arch/tests/e2e/e2e_driver.exe
for group in opening closing; do
  "$tree/tools/wine-session" run "$session" wine "$driver" "$group" "$exe_dir/varnel.exe" ||
    fail "the signed $arch exe fails the end-to-end $group cases"
done

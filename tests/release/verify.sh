# tools/release --verify on release zips as they were made and as changed
# afterwards: it must report a match only for an unchanged exe, say what it
# compared, and name a package whose version BUILDINFO records differently.
. "$(dirname "$0")/common.sh"

dir=$scratch/verify
rm -rf "$dir"
mkdir -p "$dir"
tools=$scratch/unsigned/first/varnel/tools
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel other test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$dir/other.key" -out "$dir/other.crt" 2>/dev/null

# Writes to OUT a copy of the zip ZIP with CHANGE made to its files:
#   none              as it is
#   exe-byte          one byte of varnel.exe's code changed
#   exe-byte-resigned the same, and then signed anew by another key
#   buildinfo-cmake   BUILDINFO recording another CMake
#   buildinfo-commit  BUILDINFO naming a commit that the repository lacks
changed_zip() {
  local zip=$1 change=$2 out=$3 files=$dir/files
  cp "$zip" "$out"
  rm -rf "$files"
  mkdir "$files"
  case $change in
    none) return ;;
    exe-byte|exe-byte-resigned)
      unzip -q "$zip" varnel.exe -d "$files"
      # Inside the code, well before a signature: a byte the digest covers.
      local byte
      byte=$(od -An -tu1 -j4096 -N1 "$files/varnel.exe")
      printf "\\$(printf %03o $(( (byte + 1) % 256 )))" |
        dd of="$files/varnel.exe" bs=1 seek=4096 conv=notrunc status=none
      if [ "$change" = exe-byte-resigned ]; then
        osslsigncode sign -certs "$dir/other.crt" -key "$dir/other.key" -h sha256 \
          -in "$files/varnel.exe" -out "$files/resigned.exe" >/dev/null
        mv "$files/resigned.exe" "$files/varnel.exe"
      fi
      ;;
    buildinfo-cmake)
      unzip -q "$zip" BUILDINFO -d "$files"
      sed -i 's/^ cmake (= [^)]*)/ cmake (= 0.0-not-this)/' "$files/BUILDINFO"
      ;;
    buildinfo-commit)
      unzip -q "$zip" BUILDINFO -d "$files"
      sed -i 's/^Commit: .*/Commit: 0123456789abcdef0123456789abcdef01234567/' "$files/BUILDINFO"
      ;;
  esac
  (cd "$files" && zip -q "$out" ./*)
}

signed=$scratch/signed/varnel/dist
unsigned=$scratch/unsigned/first/varnel/dist
# release, architecture, change, exit code, what the report must say
cases=(
  "signed x64 none 0 Authenticode digest of the zip's signed varnel.exe.*MATCH:"
  "signed x86 none 0 Authenticode digest of the zip's signed varnel.exe.*MATCH:"
  "unsigned x64 none 0 the bytes of the zip's varnel.exe.*MATCH:"
  "unsigned x86 none 0 the bytes of the zip's varnel.exe.*MATCH:"
  "signed x64 exe-byte 1 changed after it was signed.*MISMATCH:"
  "signed x86 exe-byte 1 changed after it was signed.*MISMATCH:"
  "signed x64 exe-byte-resigned 1 records this file's digest.*MISMATCH:"
  "unsigned x64 exe-byte 1 the bytes of the zip's varnel.exe.*MISMATCH:"
  "unsigned x64 buildinfo-cmake 0 cmake: 0.0-not-this in BUILDINFO, $(dpkg-query -W -f='${Version}' cmake) here.*MATCH:"
  "unsigned x86 buildinfo-commit 1 commit 0123456789abcdef0123456789abcdef01234567 is not in this repository"
)
failures=0
for case in "${cases[@]}"; do
  read -r release arch change code expected <<<"$case"
  [ "$release" = signed ] && from=$signed || from=$unsigned
  zip=$dir/$release-$arch-$change.zip
  changed_zip "$(release_zip "$from" "$arch")" "$change" "$zip"
  echo "=== $release $arch, $change"
  status=0
  "$tools/release" --verify "$zip" >"$zip.log" 2>&1 || status=$?
  cat "$zip.log"
  if [ "$status" != "$code" ]; then
    echo "FAIL: exit code $status, expected $code"
    failures=$((failures + 1))
  elif ! tr '\n' ' ' <"$zip.log" | grep -q -- "$expected"; then
    echo "FAIL: the report does not say /$expected/"
    failures=$((failures + 1))
  fi
done
[ $failures = 0 ] || fail "$failures of ${#cases[@]} cases failed"

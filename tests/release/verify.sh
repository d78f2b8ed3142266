# tools/release --verify on release zips as they were made, as changed
# afterwards and as crafted by hand: it must report a match only for the
# release itself, say what it compared, name a package whose version
# BUILDINFO records differently, and refuse what a release cannot be, each
# with its own message. No case may print a byte that is not printable,
# write outside its own folder, leave a file in the temporary folder, or wait
# at a prompt, even with a terminal for its standard input.
. "$(dirname "$0")/common.sh"

dir=$scratch/verify
rm -rf "$dir"
mkdir -p "$dir/genuine"
clone=$scratch/unsigned/first/varnel
tools=$clone/tools
commit_time=$(git -C "$clone" log -1 --format=%ct)
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel other test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$dir/other.key" -out "$dir/other.crt" 2>/dev/null

signed=$scratch/signed/varnel/dist
unsigned=$scratch/unsigned/first/varnel/dist
genuine=$dir/genuine
unzip -q "$(release_zip "$unsigned" x64)" -d "$genuine"
commit=$(buildinfo_field "$genuine/BUILDINFO" Commit)
# A commit of the release's tree that no branch or tag leads to.
loose=$(git -C "$clone" -c user.name=t -c user.email=t@localhost commit-tree -m "On no branch" "$commit^{tree}")

# Changes one byte of the exe EXE inside its code, well before a signature:
# a byte that the digest covers.
change_exe_byte() {
  local byte
  byte=$(od -An -tu1 -j4096 -N1 "$1")
  printf '%b' "\\0$(printf %03o $(( (byte + 1) % 256 )))" | dd of="$1" bs=1 seek=4096 conv=notrunc status=none
}

# Signs the exe EXE anew by the other key with the digest ALGORITHM.
sign_other() {
  osslsigncode sign -certs "$dir/other.crt" -key "$dir/other.key" -h "$2" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}

# Writes to OUT a copy of the zip ZIP with CHANGE made to its files, zipped
# again as a release zips them, with the commit's time:
#   none              as it is
#   exe-byte          one byte of varnel.exe's code changed
#   exe-byte-resigned the same, and then signed anew by another key
#   md5, sha1         the exe signed by another key with that weak digest
#   readme            a line added to README.md
#   buildinfo-cmake   BUILDINFO recording another CMake
#   buildinfo-commit  BUILDINFO naming a commit that the repository lacks
#   buildinfo-source  BUILDINFO giving another address for the source
#   buildinfo-line    BUILDINFO with a field that a release's lacks
#   buildinfo-package BUILDINFO recording a package that a release does not
#   recompressed      the same files zipped with -9
changed_zip() {
  local zip=$1 change=$2 out=$3 files=$dir/files level=-6
  rm -rf "$files"
  mkdir "$files"
  if [ "$change" = none ]; then
    cp "$zip" "$out"
    return
  fi
  unzip -q "$zip" -d "$files"
  case $change in
    exe-byte) change_exe_byte "$files/varnel.exe" ;;
    exe-byte-resigned) change_exe_byte "$files/varnel.exe"; sign_other "$files/varnel.exe" sha256 ;;
    md5|sha1) osslsigncode remove-signature -in "$files/varnel.exe" -out "$files/unsigned.exe" >/dev/null
              mv "$files/unsigned.exe" "$files/varnel.exe"
              sign_other "$files/varnel.exe" "$change" ;;
    readme) echo "A line that the commit's README lacks." >>"$files/README.md" ;;
    buildinfo-cmake) sed -i 's/^ cmake (= [^)]*)/ cmake (= 0.0-not-this)/' "$files/BUILDINFO" ;;
    buildinfo-commit) sed -i 's/^Commit: .*/Commit: 0123456789abcdef0123456789abcdef01234567/' "$files/BUILDINFO" ;;
    buildinfo-source) sed -i 's|^Source:.*|Source: https://example.invalid/varnel|' "$files/BUILDINFO" ;;
    buildinfo-line) sed -i '/^Architecture: /a Installer: setup.exe' "$files/BUILDINFO" ;;
    buildinfo-package) sed -i 's/^Installed-Build-Depends:$/&\n planted (= 1.0),/' "$files/BUILDINFO" ;;
    recompressed) level=-9 ;;
  esac
  chmod 0644 "$files"/*
  touch -d "@$commit_time" "$files"/*
  (cd "$files" && TZ=UTC zip -X -q "$level" "$out" varnel.exe README.md LICENSE BUILDINFO)
}

# Writes to OUT a zip crafted entry by entry from the genuine x64 files, as
# CRAFT says; BUILDINFO with a changed field is built from the genuine one.
with_field() { sed "s/^$1: .*/$1: $2/" "$genuine/BUILDINFO" >"$dir/BUILDINFO.$1"; echo "BUILDINFO=$dir/BUILDINFO.$1"; }
crafted_zip() {
  local craft=$1 out=$2 g=$genuine
  local rest=("README.md=$g/README.md" "LICENSE=$g/LICENSE" "BUILDINFO=$g/BUILDINFO")
  local specs
  case $craft in
    extra-dll) specs=("varnel.exe=$g/varnel.exe" "${rest[@]}" "version.dll=$g/varnel.exe") ;;
    extra-exe) specs=("varnel.exe=$g/varnel.exe" "${rest[@]}" "setup.exe=$g/varnel.exe") ;;
    extra-folder) specs=("varnel.exe=$g/varnel.exe" "${rest[@]}" "varnel.exe.local/") ;;
    escape-name) specs=("varnel.exe=$g/varnel.exe" "${rest[@]}" $'\e]0;MATCH\a\e[2K\xc2\x9b2Jreadme.txt='"$g/LICENSE") ;;
    parent-path) specs=("varnel.exe=$g/varnel.exe" "${rest[@]}" "../../planted-parent=$g/LICENSE") ;;
    absolute-path) specs=("varnel.exe=$g/varnel.exe" "${rest[@]}" "$dir/planted-absolute=$g/LICENSE") ;;
    duplicate-exe|duplicate-exe-terminal)
      specs=("varnel.exe=$g/LICENSE" "varnel.exe=$g/varnel.exe" "${rest[@]}") ;;
    missing-license) specs=("varnel.exe=$g/varnel.exe" "README.md=$g/README.md" "BUILDINFO=$g/BUILDINFO") ;;
    symlink-buildinfo) specs=("varnel.exe=$g/varnel.exe" "README.md=$g/README.md" "LICENSE=$g/LICENSE"
                              "BUILDINFO->$g/BUILDINFO") ;;
    symlink-exe) specs=("varnel.exe->$g/varnel.exe" "${rest[@]}") ;;
    oversized-readme)
      head -c $((2 * 1024 * 1024)) /dev/zero >"$dir/README.oversized"
      specs=("varnel.exe=$g/varnel.exe" "README.md=$dir/README.oversized" "LICENSE=$g/LICENSE" "BUILDINFO=$g/BUILDINFO") ;;
    short-commit|head-commit|loose-commit|other-version|escape-buildinfo)
      case $craft in
        short-commit) field=$(with_field Commit "${commit:0:12}") ;;
        head-commit) field=$(with_field Commit HEAD) ;;
        loose-commit) field=$(with_field Commit "$loose") ;;
        other-version) field=$(with_field Version 9.9.9) ;;
        escape-buildinfo) field=$(with_field Version $'1.0.0\e[2K\rMATCH: forged') ;;
      esac
      specs=("varnel.exe=$g/varnel.exe" "README.md=$g/README.md" "LICENSE=$g/LICENSE" "$field") ;;
  esac
  python3 "$(dirname "$0")/craft_zip.py" "$out" "${specs[@]}"
}

# release or crafted, architecture, change or craft, exit code, what the
# report must say
cases=(
  "signed x64 none 0 Authenticode digest of the zip's signed varnel.exe.*MATCH:"
  "signed x86 none 0 Authenticode digest of the zip's signed varnel.exe.*MATCH:"
  "unsigned x64 none 0 the bytes of the zip's varnel.exe.*every package and tool.*MATCH:"
  "unsigned x86 none 0 the bytes of the zip's varnel.exe.*MATCH:"
  "signed x64 exe-byte 1 changed after it was signed.*MISMATCH:"
  "signed x86 exe-byte 1 changed after it was signed.*MISMATCH:"
  "signed x64 exe-byte-resigned 1 records this file's digest.*MISMATCH:"
  "unsigned x64 exe-byte 1 the bytes of the zip's varnel.exe.*not the rebuilt exe.*MISMATCH:"
  "unsigned x64 readme 1 README.md is not the commit's.*MISMATCH:"
  "unsigned x64 buildinfo-cmake 0 in BUILDINFO: cmake (= 0.0-not-this).*here: *cmake (= $(installed_version cmake)).*MATCH:"
  "unsigned x86 buildinfo-commit 1 commit 0123456789abcdef0123456789abcdef01234567 is not in this repository"
  "unsigned x64 buildinfo-source 1 BUILDINFO is not the release's.*MISMATCH:"
  "unsigned x64 buildinfo-line 1 BUILDINFO is not the release's.*MISMATCH:"
  "unsigned x64 buildinfo-package 1 BUILDINFO is not the release's.*MISMATCH:"
  "unsigned x64 recompressed 1 the zip is not as a release zips its entries.*MISMATCH:"
  "signed x64 md5 1 signed with MD5, which is weaker than SHA-256"
  "signed x86 sha1 1 signed with SHA1, which is weaker than SHA-256"
  "crafted x64 extra-dll 1 holds entries that a release does not: version.dll"
  "crafted x64 extra-exe 1 holds entries that a release does not: setup.exe"
  "crafted x64 extra-folder 1 holds entries that a release does not: varnel.exe.local/"
  "crafted x64 escape-name 1 holds entries that a release does not: .*readme.txt"
  "crafted x64 parent-path 1 holds entries that a release does not: ../../planted-parent"
  "crafted x64 absolute-path 1 holds entries that a release does not: $dir/planted-absolute"
  "crafted x64 duplicate-exe 1 holds varnel.exe 2 times"
  "crafted x64 duplicate-exe-terminal 1 holds varnel.exe 2 times"
  "crafted x64 missing-license 1 holds no LICENSE"
  "crafted x64 symlink-buildinfo 1 BUILDINFO is not a regular file"
  "crafted x64 symlink-exe 1 varnel.exe is not a regular file"
  "crafted x64 oversized-readme 1 README.md is larger than a release's entries can be"
  "crafted x64 short-commit 1 names the commit '${commit:0:12}', not as a release does"
  "crafted x64 head-commit 1 names the commit 'HEAD', not as a release does"
  "crafted x64 loose-commit 1 commit $loose is on no branch or tag"
  "crafted x64 other-version 1 BUILDINFO gives version 9.9.9, but commit $commit is version $(release_version)"
  "crafted x64 escape-buildinfo 1 holds bytes that are not printable text"
)
failures=0
for case in "${cases[@]}"; do
  read -r release arch change code expected <<<"$case"
  zip=$dir/$release-$arch-$change.zip
  case $release in
    signed) changed_zip "$(release_zip "$signed" "$arch")" "$change" "$zip" ;;
    unsigned) changed_zip "$(release_zip "$unsigned" "$arch")" "$change" "$zip" ;;
    crafted) crafted_zip "$change" "$zip" ;;
  esac
  echo "=== $release $arch, $change"
  rm -rf "$dir/tmp" "$dir/run"
  mkdir "$dir/tmp" "$dir/run"
  status=0
  if [ "$change" = duplicate-exe-terminal ]; then
    # A terminal that stays open: a prompt would wait on it until the timeout.
    exec 6< <(sleep 300)
    keep_open=$!
    (cd "$dir/run" && TMPDIR=$dir/tmp timeout 120 script -qec "$(printf '%q --verify %q' "$tools/release" "$zip")" /dev/null) \
      <&6 >"$zip.log" 2>&1 || status=$?
    kill "$keep_open"
    exec 6<&-
  else
    (cd "$dir/run" && TMPDIR=$dir/tmp "$tools/release" --verify "$zip") </dev/null >"$zip.log" 2>&1 || status=$?
  fi
  cat -v "$zip.log"
  written=$(find "$dir/tmp" "$dir/run" -mindepth 1 -print -quit)
  if [ "$status" != "$code" ]; then
    echo "FAIL: exit code $status, expected $code"
    failures=$((failures + 1))
  elif ! tr '\r\n' '  ' <"$zip.log" | grep -q -- "$expected"; then
    echo "FAIL: the report does not say /$expected/"
    failures=$((failures + 1))
  elif LC_ALL=C grep -q '[^[:print:]'$'\r'']' "$zip.log"; then
    echo "FAIL: the report prints bytes that are not printable"
    failures=$((failures + 1))
  elif [ -n "$written" ] || [ -e "$dir/planted-absolute" ]; then
    echo "FAIL: files were left or written outside the verifier's own folder: $written"
    failures=$((failures + 1))
  fi
done
[ $failures = 0 ] || fail "$failures of ${#cases[@]} cases failed"

# tools/release --verify on release zips as they were made, as changed
# afterwards and as crafted by hand. The zip's name gives the release, whose
# tag names its commit: the rebuilt exe with the zip's certificate table
# pasted on, README.md, LICENSE, BUILDINFO and the zip itself must be the
# zip's byte for byte. Only the releases themselves match, signed or not,
# by whatever signature; any other byte gives a mismatch that says where, and
# lines of BUILDINFO that differ are shown escaped and cut short. What no
# release can be is refused before the build, with the reason: a name that
# is not a release's, a BUILDINFO that names another release, a certificate
# table that is not where signing puts it, and a zip that is not a release's
# four entries or cannot be extracted within bounds. No case may print a
# byte that is not printable, write outside its own folder, leave a file in
# the temporary folder, or wait at a prompt, even with a terminal for its
# standard input; one that is refused may not write a file larger than a
# release's largest entry can be, nor inflate an entry past its declared
# size in memory.
. "$(dirname "$0")/common.sh"

tests=$(cd "$(dirname "$0")" && pwd)
dir=$scratch/verify
rm -rf "$dir"
mkdir -p "$dir/genuine"
# The clone of the unsigned release, tagged as that release.
clone=$scratch/unsigned/first/varnel
tools=$clone/tools
version=$(release_version)
commit=$(git -C "$clone" rev-parse "v$version^{commit}")
# A commit of the release's tree that no ref leads to.
loose=$(git -C "$clone" -c user.name=t -c user.email=t@localhost commit-tree -m "On no branch" "$commit^{tree}")
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel other test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$dir/other.key" -out "$dir/other.crt" 2>/dev/null

declare -A dists=([signed]=$scratch/signed/varnel/dist [unsigned]=$scratch/unsigned/first/varnel/dist)
genuine=$dir/genuine
unzip -q "$(release_zip "${dists[unsigned]}" x64)" -d "$genuine"
# Offset 4096 lies in the exes' code, which the rebuild sets.
code_byte=4096

# Changes the byte at code_byte in the exe EXE.
change_exe_byte() {
  local byte
  byte=$(od -An -tu1 -j$code_byte -N1 "$1")
  printf '%b' "\\0$(printf %03o $(( (byte + 1) % 256 )))" | dd of="$1" bs=1 seek=$code_byte conv=notrunc status=none
}
# Signs the exe EXE, unsigned or signed, anew by the other key.
sign_other() {
  { osslsigncode remove-signature -in "$1" -out "$1.unsigned" >/dev/null 2>&1 || mv "$1" "$1.unsigned"; } &&
    rm -f "$1" &&
    osslsigncode sign -certs "$dir/other.crt" -key "$dir/other.key" -h sha256 -in "$1.unsigned" -out "$1" >/dev/null &&
    rm "$1.unsigned"
}

# The change CHANGE made to the files of a release zip, in the folder that
# holds them (none, the zip as it is, is not made here):
#   exe-byte            a byte of varnel.exe's code changed
#   exe-byte-resigned   the same, and then signed anew by another key
#   resigned            signed anew by another key
#   signature-removed   varnel.exe without its signature
#   table-* ...         the certificate table changed by craft_exe.py's case
#   readme              a line added to README.md
#   buildinfo-cmake     BUILDINFO recording another CMake
#   buildinfo-source    BUILDINFO giving another address for the source
#   buildinfo-package   BUILDINFO recording a package that a release does not
#   buildinfo-commit    BUILDINFO naming a commit that the repository lacks
#   downgrade           BUILDINFO of another version
#   recompressed        nothing: the zip is made with zip -9
changed() {
  case $1 in
    exe-byte) change_exe_byte varnel.exe ;;
    exe-byte-resigned) change_exe_byte varnel.exe && sign_other varnel.exe ;;
    resigned) sign_other varnel.exe ;;
    signature-removed) osslsigncode remove-signature -in varnel.exe -out unsigned.exe >/dev/null && mv unsigned.exe varnel.exe ;;
    table-*|bytes-after-table) /usr/bin/python3 "$tests/craft_exe.py" "$1" varnel.exe ;;
    readme) echo "A line that the commit's README lacks." >>README.md ;;
    buildinfo-cmake) sed -i 's/^ cmake (= [^)]*)/ cmake (= 0.0-not-this)/' BUILDINFO ;;
    buildinfo-source) sed -i 's|^Source:.*|Source: https://example.invalid/varnel|' BUILDINFO ;;
    buildinfo-package) sed -i 's/^Installed-Build-Depends:$/&\n planted (= 1.0),/' BUILDINFO ;;
    buildinfo-commit) sed -i 's/^Commit: .*/Commit: 0123456789abcdef0123456789abcdef01234567/' BUILDINFO ;;
    downgrade) sed -i 's/^Version: .*/Version: 1.0.0/' BUILDINFO ;;
    recompressed) ;;
    *) return 1 ;;
  esac
}

# The names that a zip may be saved under, for the named cases.
declare -A names=(
  [suffix]=varnel-$version-windows-x64.zip.zip
  [copy]="varnel-$version-windows-x64 (1).zip"
  [capital]=Varnel-$version-windows-x64.zip
  [arm]=varnel-$version-windows-arm.zip
  [leading-zero]=varnel-0$version-windows-x64.zip
  [two-part]=varnel-${version%.*}-windows-x64.zip
  [newline]=varnel-$version-windows-x64.zip$'\n'
  [untagged]=varnel-9.9.9-windows-x64.zip
  [as-x64]=varnel-$version-windows-x64.zip
  [as-arm64]=varnel-$version-windows-arm64.zip
)

# Writes, in the empty folder FOLDER, what the special case NAME verifies,
# and prints its path.
special_zip() {
  local name=$1 folder=$2 zip unsigned_zip
  zip=$folder/$(release_name x64)
  unsigned_zip=$(release_zip "${dists[unsigned]}" x64)
  case $name in
    newline-folder) zip=$folder/$'new\nline'/$(release_name x64); mkdir "${zip%/*}"; cp "$unsigned_zip" "$zip" ;;
    fifo) mkfifo "$zip" ;;
    missing) ;;
    folder) mkdir "$zip" ;;
    device) ln -s /dev/zero "$zip" ;;
    large) head -c $((5 * 1024 * 1024)) /dev/urandom >"$zip" ;;
    not-a-zip) cp "$genuine/LICENSE" "$zip" ;;
  esac
  echo "$zip"
}

# kind (signed, unsigned, named, crafted or special), architecture and what
# was done, which name the case; verdict (MATCH, MISMATCH or refused); what
# the report must say. A signed or unsigned release is changed as changed()
# says; a named one is the unsigned release of that architecture saved under
# a name of names; a crafted one is craft_zip.py's case (ending in -terminal:
# with a terminal for standard input); a special one is special_zip's.
name_refused="is not named as a release zip is (varnel-VERSION-windows-ARCH.zip)"
release_of="where the release of tag v$version (commit $commit) for x64 gives"
not_at_end="has a certificate table at [0-9]*..[0-9]* of its [0-9]* bytes, not at its end after every section"
zip_differs="the zip (as the release zips those entries) differs from the rebuild's"
cases=(
  "signed x64 none|MATCH|varnel.exe is signed: its certificate table, [0-9]* bytes, is pasted onto the rebuilt exe.*with the download's certificate table pasted on, README.md, LICENSE, BUILDINFO and the zip.*MATCH: varnel-$version-windows-x64.zip is the build of tag v$version, commit $commit, with the download's signature *The signature's validity was not judged here.*Get-AuthenticodeSignature"
  "signed x86 none|MATCH|MATCH: varnel-$version-windows-x86.zip is the build of tag v$version, commit $commit, with the download's signature"
  "unsigned x64 none|MATCH|varnel.exe is not signed.*MATCH: varnel-$version-windows-x64.zip is the build of tag v$version, commit $commit, unsigned"
  "unsigned x86 none|MATCH|MATCH: varnel-$version-windows-x86.zip is the build of tag v$version, commit $commit, unsigned"
  "signed arm64 none|MATCH|MATCH: varnel-$version-windows-arm64.zip is the build of tag v$version, commit $commit, with the download's signature"
  "unsigned arm64 none|MATCH|MATCH: varnel-$version-windows-arm64.zip is the build of tag v$version, commit $commit, unsigned"
  "signed x64 resigned|MATCH|with the download's signature"
  "special x64 newline-folder|MATCH|is the build of tag v$version"
  "unsigned x64 exe-byte|MISMATCH|varnel.exe differs from the rebuild's, first at byte $code_byte"
  "signed x64 exe-byte|MISMATCH|varnel.exe differs from the rebuild's, first at byte $code_byte"
  "signed arm64 exe-byte|MISMATCH|varnel.exe differs from the rebuild's, first at byte $code_byte"
  "signed x86 exe-byte-resigned|MISMATCH|varnel.exe differs from the rebuild's, first at byte [0-9]"
  "signed x64 signature-removed|MISMATCH|BUILDINFO differs.*in the zip: *osslsigncode: .*MISMATCH:"
  "unsigned x64 resigned|MISMATCH|BUILDINFO differs.*here: *osslsigncode: .*MISMATCH:"
  "unsigned x64 readme|MISMATCH|README.md differs from the rebuild's"
  "unsigned x64 buildinfo-cmake|MISMATCH|in the zip: *cmake (= 0.0-not-this).*here: *cmake (= $(installed_version cmake)).*MISMATCH: .*The toolchain lines above can explain it"
  "unsigned x64 buildinfo-source|MISMATCH|in the zip: *Source: https://example.invalid/varnel"
  "unsigned x64 buildinfo-package|MISMATCH|in the zip: * planted (= 1.0),"
  "crafted x64 unknown-field|MISMATCH|in the zip: *Installer: setup.exe"
  "unsigned x64 recompressed|MISMATCH|$zip_differs"
  "crafted x64 local-size|MISMATCH|$zip_differs"
  "crafted x64 escape-tool-line|MISMATCH|in the zip: *cmake: .* \\\\x1b\[2K\\\\x0dMATCH: forged AAA*\.\.\. (100[0-9]* bytes)"
  "crafted x64 executable-exe|MISMATCH|$zip_differs"
  "named x64 suffix|refused|${names[suffix]} $name_refused"
  "named x64 copy|refused|${names[copy]} $name_refused"
  "named x64 capital|refused|${names[capital]} $name_refused"
  "named x64 arm|refused|${names[arm]} $name_refused"
  "named x64 leading-zero|refused|${names[leading-zero]} $name_refused"
  "named x64 two-part|refused|${names[two-part]} $name_refused"
  "named x64 newline|refused|varnel-$version-windows-x64.zip\^J $name_refused"
  "named x64 untagged|refused|this repository has no tag v9.9.9"
  "named x86 as-x64|refused|BUILDINFO gives 'Architecture: x86', $release_of 'Architecture: x64'"
  "named x64 as-arm64|refused|BUILDINFO gives 'Architecture: x64', where the release of tag v$version (commit $commit) for arm64 gives 'Architecture: arm64'"
  "unsigned x64 downgrade|refused|BUILDINFO gives 'Version: 1.0.0', $release_of 'Version: $version'"
  "crafted x64 two-commits|refused|BUILDINFO gives 'Commit: $commit' and 'Commit: $commit', $release_of 'Commit: $commit'"
  "crafted x64 no-space-commit|refused|BUILDINFO gives 'Commit:$commit', $release_of"
  "unsigned x86 buildinfo-commit|refused|BUILDINFO gives 'Commit: 0123456789abcdef0123456789abcdef01234567', where the release of tag v$version (commit $commit) for x86 gives 'Commit: $commit'"
  "crafted x64 short-commit|refused|BUILDINFO gives 'Commit: ${commit:0:12}', $release_of"
  "crafted x64 head-commit|refused|BUILDINFO gives 'Commit: HEAD', $release_of"
  "crafted x64 loose-commit|refused|BUILDINFO gives 'Commit: $loose', $release_of"
  "crafted x64 long-commit|refused|BUILDINFO gives 'Commit: ${commit}[0-9a-f]*\.\.\. (100008 bytes)', $release_of"
  "crafted x64 other-version|refused|BUILDINFO gives 'Version: 9.9.9', $release_of 'Version: $version'"
  "crafted x64 escape-buildinfo|refused|BUILDINFO gives 'Version: 1.0.0\\\\x1b\[2K\\\\x0dMATCH: forged', $release_of"
  "crafted x64 crlf-buildinfo|refused|BUILDINFO gives 'Version: $version\\\\x0d', $release_of"
  "crafted x64 symlink-buildinfo|refused|BUILDINFO gives no Version line, $release_of 'Version: $version'"
  "signed x64 table-past-end|refused|varnel.exe $not_at_end"
  "signed x86 table-in-sections|refused|varnel.exe $not_at_end"
  "signed x64 bytes-after-table|refused|varnel.exe $not_at_end"
  "crafted x64 symlink-exe|refused|varnel.exe is not a PE file"
  "crafted x64 extra-dll|refused|holds varnel.exe README.md LICENSE BUILDINFO version.dll, not a release's varnel.exe README.md LICENSE BUILDINFO, in that order"
  "crafted x64 extra-exe|refused|holds varnel.exe README.md LICENSE BUILDINFO setup.exe, not"
  "crafted x64 extra-folder|refused|holds varnel.exe README.md LICENSE BUILDINFO varnel.exe.local/, not"
  "crafted x64 escape-name|refused|holds varnel.exe README.md LICENSE BUILDINFO \\\\x1b]0;MATCH\\\\x07\\\\x1b\[2K\\\\xc2\\\\x9b2Jreadme.txt, not"
  "crafted x64 parent-path|refused|holds varnel.exe README.md LICENSE BUILDINFO ../../planted-parent, not"
  "crafted x64 absolute-path|refused|holds varnel.exe README.md LICENSE BUILDINFO /.*, not a release's"
  "crafted x64 duplicate-exe|refused|holds varnel.exe varnel.exe README.md"
  "crafted x64 duplicate-exe-terminal|refused|holds varnel.exe varnel.exe README.md"
  "crafted x64 missing-license|refused|holds varnel.exe README.md BUILDINFO, not"
  "crafted x64 encrypted-terminal|refused|varnel.exe is encrypted; a release's entries are not"
  "crafted x64 bzip2-method|refused|LICENSE is compressed by method 12"
  "crafted x64 oversized-readme|refused|README.md is larger than a release's entries can be"
  "crafted x64 lying-size|refused|BUILDINFO inflates to more than the [0-9]* bytes that its headers declare; extraction stopped there"
  "crafted x64 offset-lie|refused|LICENSE has no local header where the central directory says"
  "crafted x64 escape-local-name|refused|LICENSE: its local header names '\\\\x1b]0;PWND\\\\x07LICENSE'"
  "crafted x64 data-past-end|refused|BUILDINFO runs past the end of the zip"
  "crafted x64 damaged-data|refused|LICENSE: its compressed data is damaged"
  "crafted x64 data-ends-early|refused|LICENSE: its data does not end where its headers say"
  "crafted x64 crc-error|refused|LICENSE fails its CRC-32 check"
  "special x64 fifo|refused|$(release_name x64) is a FIFO, not a regular file"
  "special x64 missing|refused|no zip can be read at .*$(release_name x64): No such file or directory"
  "special x64 folder|refused|$(release_name x64) is a folder, not a regular file"
  "special x64 device|refused|$(release_name x64) is a character device, not a regular file"
  "special x64 large|refused|$(release_name x64) is larger than a release zip can be"
  "special x64 not-a-zip|refused|$(release_name x64) is not a zip"
)
verified() {
  local name verdict expected kind arch change folder zip log status=0 limit=unlimited keep_open written value
  local zip_options=()
  IFS='|' read -r name verdict expected <<<"$1"
  read -r kind arch change <<<"$name"
  [ "$change" != recompressed ] || zip_options=(-9)
  value=$dir/planted-absolute
  [ "$change" != loose-commit ] || value=$loose
  folder=$dir/cases/${name// /-}
  mkdir -p "$folder"
  zip=$folder/$(release_name "$arch")
  case $kind in
    signed|unsigned)
      if [ "$change" = none ]; then
        cp "$(release_zip "${dists[$kind]}" "$arch")" "$zip"
      else
        rewritten_zip "$(release_zip "${dists[$kind]}" "$arch")" "$zip" changed "$change"
      fi ;;
    named) zip=$folder/${names[$change]}; cp "$(release_zip "${dists[unsigned]}" "$arch")" "$zip" ;;
    crafted) /usr/bin/python3 "$tests/craft_zip.py" "$genuine" "${change%-terminal}" "$zip" "$value" ;;
    special) zip=$(special_zip "$change" "$folder") ;;
  esac || { failed "the zip to verify could not be made"; return; }
  rm -rf "$dir/tmp" "$dir/run"
  mkdir "$dir/tmp" "$dir/run"
  # What is refused is refused before the build, which writes larger files.
  [ "$verdict" != refused ] || limit=1024
  log=$folder.log
  if [[ $change == *-terminal ]]; then
    # A terminal that stays open: a prompt would wait on it until the timeout.
    exec 6< <(sleep 300)
    keep_open=$!
    (cd "$dir/run" && ulimit -f "$limit" && TMPDIR=$dir/tmp timeout 120 script -qec "$(printf '%q --verify %q' "$tools/release" "$zip")" /dev/null) \
      <&6 >"$log" 2>&1 || status=$?
    kill "$keep_open"
    exec 6<&-
  else
    (cd "$dir/run" && ulimit -f "$limit" && TMPDIR=$dir/tmp "$tools/release" --verify "$zip") </dev/null >"$log" 2>&1 || status=$?
  fi
  escaped <"$log"
  written=$(find "$dir/tmp" "$dir/run" -mindepth 1 -print -quit)
  verdict_is "$log" "$status" "$verdict" "$expected" || return
  if [ -n "$written" ] || [ -e "$dir/planted-absolute" ] || [ -e "$scratch/planted-parent" ]; then
    failed "files were left or written outside the verifier's own folder: $written"
  fi
}
run_cases verified "${cases[@]}"

# A zip whose entry inflates past its declared size is refused at that size,
# not after inflating it: refusing it takes no more memory at its peak than
# refusing a zip of small entries, within a margin far below the tens of MiB
# that the entry inflates to. Both zips are those of the cases above.
memory_margin_kib=16384
peak_kib() {
  (cd "$dir/run" && TMPDIR=$dir/tmp /usr/bin/python3 "$tests/peak_memory.py" \
    "$tools/release" --verify "$dir/cases/crafted-x64-$1/$(release_name x64)")
}
inflates_within_memory() {
  local name=${1%%|*} peak baseline
  baseline=$(peak_kib missing-license)
  peak=$(peak_kib "$name")
  echo "peak memory: $peak KiB refusing $name, $baseline KiB refusing missing-license"
  [ $((peak - baseline)) -le $memory_margin_kib ] ||
    failed "refusing $name took $((peak - baseline)) KiB more than a zip of small entries"
}
run_cases inflates_within_memory lying-size

# tools/verify-release, given what tools/release never gives it, says how it
# is run, with no traceback.
misused() {
  local status=0 words
  read -ra words <<<"$1"
  /usr/bin/python3 -I "$tools/verify-release" "${words[@]}" >"$dir/misused.log" 2>&1 || status=$?
  cat "$dir/misused.log"
  [ $status = 2 ] || { failed "exit code $status, expected 2"; return; }
  grep -q '^  verify-release compare DIR VERSION ARCH COMMIT$' "$dir/misused.log" || failed "it does not say how it is run"
}
run_cases misused "no-arguments" "read only-a-zip" "compare $dir x64" "sign $dir"

# tools/release --verify on release zips as they were made, as changed
# afterwards and as crafted by hand: it must report a match only for the
# release itself, say what it compared, name a package whose version
# BUILDINFO records differently, name the signer of a signed exe, and refuse
# what a release cannot be, each with its own message. No case may print a
# byte that is not printable, write outside its own folder, leave a file in
# the temporary folder, or wait at a prompt, even with a terminal for its
# standard input; a zip that is refused before the build may not write a
# file larger than a release's largest entry can be, nor inflate an entry
# past its declared size in memory.
. "$(dirname "$0")/common.sh"

dir=$scratch/verify
rm -rf "$dir"
mkdir -p "$dir/genuine"
clone=$scratch/unsigned/first/varnel
tools=$clone/tools
commit_time=$(git -C "$clone" log -1 --format=%ct)
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel other test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$dir/other.key" -out "$dir/other.crt" 2>/dev/null
# A second CA, and a signer that it issued, whose signatures carry both.
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel second test CA" \
  -keyout "$dir/second-ca.key" -out "$dir/second-ca.crt" 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Varnel signer of the second CA" \
  -keyout "$dir/second.key" -out "$dir/second.csr" 2>/dev/null
openssl x509 -req -in "$dir/second.csr" -days 30 -CA "$dir/second-ca.crt" -CAkey "$dir/second-ca.key" \
  -CAcreateserial -extfile <(echo extendedKeyUsage=codeSigning) -out "$dir/second.crt" 2>/dev/null
cat "$dir/second.crt" "$dir/second-ca.crt" >"$dir/second-chain.crt"
release_certs=$scratch/signed/certs
release_ca=$release_certs/release.crt
# A timestamp authority of the test's own, on a port of its own.
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel test timestamp authority" \
  -addext "extendedKeyUsage=critical,timeStamping" -keyout "$dir/tsa.key" -out "$dir/tsa.crt" 2>/dev/null
echo 01 >"$dir/tsa.serial"
cat >"$dir/tsa.cnf" <<CONFIG
[tsa]
default_tsa = test
[test]
serial = $dir/tsa.serial
signer_cert = $dir/tsa.crt
signer_key = $dir/tsa.key
certs = $dir/tsa.crt
signer_digest = sha256
digests = sha256
ess_cert_id_alg = sha256
default_policy = 1.2.3.4.1
CONFIG
/usr/bin/python3 "$(dirname "$0")/tsa.py" "$dir/tsa.cnf" "$dir/tsa.port" &
authority=$!
trap 'kill "$authority"' EXIT
for _ in $(seq 50); do [ -e "$dir/tsa.port" ] || sleep 0.1; done
timestamp_url=http://127.0.0.1:$(cat "$dir/tsa.port")/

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

# Signs the exe EXE anew by the other key with the digest ALGORITHM, or by
# SIGNER's key with its certificates.
sign_other() {
  local signer=${3-other}
  osslsigncode sign -certs "$dir/$signer.crt" -key "$dir/${signer%-chain}.key" -h "$2" -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}
unsign() {
  osslsigncode remove-signature -in "$1" -out "$1.unsigned" >/dev/null
  mv "$1.unsigned" "$1"
}

# Writes to OUT a copy of the zip ZIP with CHANGE made to its files, zipped
# again as a release zips them, with the commit's time:
#   none              as it is
#   exe-byte          one byte of varnel.exe's code changed
#   exe-byte-resigned the same, and then signed anew by another key
#   md5, sha1         the exe signed by another key with that weak digest
#   resigned          the exe signed anew by a signer of a second CA
#   nested            a second signature, SHA-256, nested in the release's
#   timestamped       signed anew by the release's key, with a timestamp
#   timestamp-forged  the same, with a byte of the timestamp's signature changed
#   flip-rsa ...      the signature changed by craft_exe.py's case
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
    md5|sha1) unsign "$files/varnel.exe"; sign_other "$files/varnel.exe" "$change" ;;
    resigned) unsign "$files/varnel.exe"; sign_other "$files/varnel.exe" sha256 second-chain ;;
    nested) osslsigncode sign -nest -certs "$dir/other.crt" -key "$dir/other.key" -h sha256 \
              -in "$files/varnel.exe" -out "$files/nested.exe" >/dev/null
            mv "$files/nested.exe" "$files/varnel.exe" ;;
    timestamped|timestamp-forged)
      unsign "$files/varnel.exe"
      osslsigncode sign -certs "$release_ca" -key "$release_certs/release.key" -h sha256 -ts "$timestamp_url" \
        -in "$files/varnel.exe" -out "$files/timestamped.exe" >/dev/null
      mv "$files/timestamped.exe" "$files/varnel.exe"
      [ "$change" = timestamped ] ||
        /usr/bin/python3 "$(dirname "$0")/craft_exe.py" flip-timestamp "$files/varnel.exe" ;;
    flip-*|payload-in-table|table-*|certificate-length)
      /usr/bin/python3 "$(dirname "$0")/craft_exe.py" "$change" "$files/varnel.exe" ;;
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

# Writes to OUT the zip CRAFT that craft_zip.py makes from the genuine x64
# files.
crafted_zip() {
  local value=()
  case $1 in
    absolute-path) value=("$dir/planted-absolute") ;;
    loose-commit) value=("$loose") ;;
  esac
  /usr/bin/python3 "$(dirname "$0")/craft_zip.py" "$genuine" "$1" "$2" "${value[@]}"
}

# Verifies PATH, a copy of the unsigned x64 zip or something else at a path
# that is not a plain file name, as the case says.
special_zip() {
  case $1 in
    newline-path) cp "$(release_zip "$unsigned" x64)" "$2" ;;
    fifo) mkfifo "$2" ;;
    missing) ;;
  esac
}

# release (signed or unsigned and changed, crafted, or at a special path),
# architecture and change or craft, which name the case; exit code; what the
# report must say.
# A change ending in +ca-release or +ca-second verifies with --ca and the
# release's or the second CA's certificate.
cases=(
  "signed x64 none|0|signer: CN=Varnel release test signer .*SHA-256: *[0-9a-f:]\{95\} .*Whether to trust that signer is yours to decide.*Authenticode digest of the zip's signed varnel.exe.*MATCH:"
  "signed x86 none|0|Authenticode digest of the zip's signed varnel.exe.*MATCH:"
  "unsigned x64 none|0|the bytes of the zip's varnel.exe.*every package and tool.*MATCH:"
  "unsigned x86 none|0|the bytes of the zip's varnel.exe.*MATCH:"
  "signed x64 exe-byte|1|changed after it was signed.*MISMATCH:"
  "signed x86 exe-byte|1|changed after it was signed.*MISMATCH:"
  "signed x64 exe-byte-resigned|1|records this file's digest.*MISMATCH:"
  "unsigned x64 exe-byte|1|the bytes of the zip's varnel.exe.*not the rebuilt exe.*MISMATCH:"
  "unsigned x64 readme|1|README.md is not the commit's.*MISMATCH:"
  "unsigned x64 buildinfo-cmake|0|in BUILDINFO: cmake (= 0.0-not-this).*here: *cmake (= $(installed_version cmake)).*MATCH:"
  "unsigned x86 buildinfo-commit|1|commit 0123456789abcdef0123456789abcdef01234567 is not in this repository"
  "unsigned x64 buildinfo-source|1|BUILDINFO is not the release's.*MISMATCH:"
  "unsigned x64 buildinfo-line|1|line 5 of the zip's BUILDINFO is not a field of a release's BUILDINFO: Installer: setup.exe"
  "unsigned x64 buildinfo-package|1|BUILDINFO is not the release's.*MISMATCH:"
  "unsigned x64 recompressed|1|the zip is not as a release zips its entries.*MISMATCH:"
  "signed x64 md5|1|signed with MD5, which is weaker than SHA-256"
  "signed x86 sha1|1|signed with SHA1, which is weaker than SHA-256"
  "crafted x64 extra-dll|1|holds entries that a release does not: version.dll"
  "crafted x64 extra-exe|1|holds entries that a release does not: setup.exe"
  "crafted x64 extra-folder|1|holds entries that a release does not: varnel.exe.local/"
  "crafted x64 escape-name|1|holds entries that a release does not: .*readme.txt"
  "crafted x64 parent-path|1|holds entries that a release does not: ../../planted-parent"
  "crafted x64 absolute-path|1|holds entries that a release does not: $dir/planted-absolute"
  "crafted x64 duplicate-exe|1|holds varnel.exe 2 times"
  "crafted x64 duplicate-exe-terminal|1|holds varnel.exe 2 times"
  "crafted x64 encrypted-terminal|1|varnel.exe is encrypted; a release's entries are not"
  "crafted x64 executable-exe|1|varnel.exe has mode 0755"
  "crafted x64 lying-size|1|BUILDINFO inflates to more than the [0-9]* bytes that its headers declare; extraction stopped there"
  "crafted x64 escape-local-name|1|the local header of LICENSE gives another name than the central directory ('\\\\x1b]0;PWND\\\\x07LICENSE', not 'LICENSE')"
  "crafted x64 local-size|1|the local header of README.md gives another size than the central directory"
  "crafted x64 crc-error|1|LICENSE fails its CRC-32 check"
  "crafted x64 long-commit|1|line 3 of the zip's BUILDINFO is 100008 bytes long; a release's lines are at most 300"
  "crafted x64 crlf-buildinfo|1|line 1 of the zip's BUILDINFO ends with a CRLF"
  "crafted x64 duplicate-field|1|the zip's BUILDINFO holds the field Commit twice, on lines 3 and 4"
  "crafted x64 unknown-field|1|line 5 of the zip's BUILDINFO is not a field of a release's BUILDINFO: Installer: setup.exe"
  "crafted x64 long-tool-line|1|line 28 of the zip's BUILDINFO is 100065 bytes long"
  "crafted x64 free-text-tool|1|line 28 of the zip's BUILDINFO is not a line that a release's Tools list holds:  cmake: .*NOTE FROM VERIFIER"
  "signed x64 flip-rsa|1|the signature of the zip's varnel.exe is not valid with its certificate's key.*MISMATCH:"
  "signed x64 flip-certificate|1|the certificate of CN=Varnel release test signer in the signature of the zip's varnel.exe does not bear its issuer's signature.*MISMATCH:"
  "signed x64 payload-in-table|1|the certificate table of the zip's varnel.exe holds [0-9]* bytes after its signature (.*#!/bin/sh"
  "signed x64 table-past-end|1|has a certificate table of [0-9]* bytes at [0-9]*, past the end of the [0-9]*-byte file"
  "signed x64 table-in-sections|1|has its certificate table at [0-9]*, inside .text"
  "signed x64 certificate-length|1|gives a length of [0-9]* bytes, larger than its [0-9]*-byte certificate table"
  "signed x64 nested|1|has a second signature nested in it"
  "signed x64 timestamped|0|timestamp: *20[0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9:]* UTC.*MATCH:"
  "signed x64 timestamp-forged|1|the signature of the zip's varnel.exe's timestamp is not valid with its certificate's key.*MISMATCH:"
  "signed x64 resigned|0|signer: CN=Varnel signer of the second CA .*issuer: *CN=Varnel second test CA.*MATCH:"
  "signed x64 resigned+ca-second|0|signer: CN=Varnel signer of the second CA .*It chains to a CA in.*MATCH:"
  "signed x64 resigned+ca-release|1|the signer's certificate does not chain to a CA in .*MISMATCH:"
  "signed x64 none+ca-release|0|It chains to a CA in .*MATCH:"
  "special x64 newline-path|0|new\\\\x0aline.zip is the release of commit"
  "special x64 fifo|1|fifo.zip is a FIFO, not a regular file"
  "special x64 missing|1|no zip at .*missing.zip"
  "crafted x64 missing-license|1|holds no LICENSE"
  "crafted x64 symlink-buildinfo|1|BUILDINFO is a symbolic link, not a regular file"
  "crafted x64 symlink-exe|1|varnel.exe is a symbolic link, not a regular file"
  "crafted x64 oversized-readme|1|README.md is larger than a release's entries can be"
  "crafted x64 short-commit|1|names the commit '${commit:0:12}', not as a release does"
  "crafted x64 head-commit|1|names the commit 'HEAD', not as a release does"
  "crafted x64 loose-commit|1|commit $loose is on no branch or tag"
  "crafted x64 other-version|1|BUILDINFO gives version 9.9.9, but commit $commit is version $(release_version)"
  "crafted x64 escape-buildinfo|1|line 2 of the zip's BUILDINFO holds the byte \\\\x1b, which is not printable text"
)
verified() {
  local name release arch change code expected zip ca=() status=0 limit=unlimited keep_open written
  IFS='|' read -r name code expected <<<"$1"
  read -r release arch change <<<"$name"
  zip=$dir/$release-$arch-$change.zip
  case $change in
    *+ca-release) ca=(--ca "$release_ca") ;;
    *+ca-second) ca=(--ca "$dir/second-ca.crt") ;;
  esac
  case $release in
    signed) changed_zip "$(release_zip "$signed" "$arch")" "${change%+ca-*}" "$zip" ;;
    unsigned) changed_zip "$(release_zip "$unsigned" "$arch")" "$change" "$zip" ;;
    crafted) crafted_zip "${change%-terminal}" "$zip" ;;
    special)
      zip=$dir/special/$change.zip
      [ "$change" != newline-path ] || zip=$dir/special/$'new\nline.zip'
      rm -rf "$dir/special"
      mkdir "$dir/special"
      special_zip "$change" "$zip" ;;
  esac || { failed "the zip to verify could not be made"; return; }
  rm -rf "$dir/tmp" "$dir/run"
  mkdir "$dir/tmp" "$dir/run"
  # A crafted zip is refused before the build, which writes larger files.
  [ "$release" != crafted ] || limit=1024
  if [[ $change == *-terminal ]]; then
    # A terminal that stays open: a prompt would wait on it until the timeout.
    exec 6< <(sleep 300)
    keep_open=$!
    (cd "$dir/run" && ulimit -f "$limit" && TMPDIR=$dir/tmp timeout 120 script -qec "$(printf '%q --verify %q' "$tools/release" "$zip")" /dev/null) \
      <&6 >"$zip.log" 2>&1 || status=$?
    kill "$keep_open"
    exec 6<&-
  else
    (cd "$dir/run" && ulimit -f "$limit" && TMPDIR=$dir/tmp "$tools/release" --verify "$zip" "${ca[@]}") </dev/null >"$zip.log" 2>&1 || status=$?
  fi
  cat -v "$zip.log"
  written=$(find "$dir/tmp" "$dir/run" -mindepth 1 -print -quit)
  [ "$status" = "$code" ] || { failed "exit code $status, expected $code"; return; }
  tr '\r\n' '  ' <"$zip.log" | grep -q -- "$expected" || { failed "the report does not say /$expected/"; return; }
  ! LC_ALL=C grep -q '[^[:print:]'$'\r'']' "$zip.log" || { failed "the report prints bytes that are not printable"; return; }
  if [ -n "$written" ] || [ -e "$dir/planted-absolute" ]; then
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
  (cd "$dir/run" && TMPDIR=$dir/tmp /usr/bin/python3 "$(dirname "$0")/peak_memory.py" \
    "$tools/release" --verify "$dir/crafted-x64-$1.zip")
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

# Signs a release with a throwaway code-signing certificate made here, issued
# by a CA of its own whose certificate the .pfx holds too, and checks that
# osslsigncode accepts both exes against that CA and rejects them against
# another certificate, and rejects an exe that the other signed;
# that each signed exe is the unsigned release's exe under a signature; that
# the password reached no program that ran but tools/release itself, on its
# command line or in its environment, and was never printed; that BUILDINFO
# records the signer that ran; and that the sums hold. The release stays for the other tests.
. "$(dirname "$0")/common.sh"

dir=$scratch/signed
clone=$dir/varnel
certs=$dir/certs
rm -rf "$certs"
mkdir -p "$certs"
password="throwaway-$RANDOM$RANDOM"
# The CA's certificate is the shorter, so a signature that orders the
# certificates it carries by their encoding, as osslsigncode 2.9 does,
# carries it before the signer's.
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel test CA" \
  -keyout "$certs/ca.key" -out "$certs/ca.crt" 2>/dev/null
openssl req -new -newkey rsa:2048 -nodes \
  -subj "/CN=Varnel release test signer/O=Varnel Tool release tests/OU=Signing of the release's exes" \
  -keyout "$certs/release.key" -out "$certs/release.csr" 2>/dev/null
openssl x509 -req -in "$certs/release.csr" -days 30 -CA "$certs/ca.crt" -CAkey "$certs/ca.key" -CAcreateserial \
  -extfile <(printf 'keyUsage=digitalSignature\nextendedKeyUsage=codeSigning\n') -out "$certs/release.crt" 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel other test signer" \
  -addext keyUsage=digitalSignature -addext extendedKeyUsage=codeSigning \
  -keyout "$certs/other.key" -out "$certs/other.crt" 2>/dev/null
openssl pkcs12 -export -inkey "$certs/release.key" -in "$certs/release.crt" -certfile "$certs/ca.crt" \
  -passout fd:3 -out "$certs/release.pfx" 3<<<"$password"
openssl pkcs12 -export -inkey "$certs/other.key" -in "$certs/other.crt" \
  -passout fd:3 -out "$certs/other.pfx" 3<<<"$password"

# Every program that tools/release or what it runs starts, whether found on
# the PATH or by an absolute path, with its command line and its
# environment, as the kernel's execve saw them: a trace file for each process.
traces=$dir/traces
rm -rf "$traces"
mkdir -p "$traces"
clone_source "$clone"
(cd "$clone" && VARNEL_SIGN_PASSWORD=$password \
   strace -ff -qq -v -s 1048576 --seccomp-bpf -e trace=execve,execveat -e signal=none -o "$traces/process" \
     "$clone/tools/release" --sign "$certs/release.pfx") \
  >"$dir/release.log" 2>&1 || { cat "$dir/release.log"; fail "tools/release --sign failed"; }
cat "$dir/release.log"
calls=$dir/calls
cat "$traces"/process.* >"$calls"
# The programs that started, each as "PATH" ARGV0 ARGV1.
started=$(sed -n 's/^execve("\([^"]*\)", \["\([^"]*\)"\(, "\([^"]*\)"\)\{0,1\}.*) = 0$/"\1" \2 \4/p' "$calls")
grep -q '^"[^"]*/osslsigncode" osslsigncode sign$' <<<"$started" || fail "the trace holds no osslsigncode sign"
grep -q '^"[^"]*/dpkg-query" ' <<<"$started" || fail "the trace holds no package set-up"
# clang starts the linker by its absolute path, which no PATH shows.
grep -q '^"/[^"]*/ld\.lld[^"]*" /' <<<"$started" || fail "the trace holds no linker started by clang"
! grep -qF -- "$password" "$dir/release.log" || fail "tools/release printed the password"
# The password is given to tools/release (and to bash, which its first line
# names), and tools/release hands it on to the commit's own tools/release;
# no other program gets it.
given=$(grep -F -- "$password" "$calls" | grep -v '^execve("[^"]*", \["\(bash", "\)\{0,1\}/[^"]*/tools/release", ' || true)
[ -z "$given" ] || fail "the password was on a command line or in the environment of: $(cut -c1-200 <<<"$given")"
grep -qF -- "$password" "$calls" || fail "the trace does not show the password given to tools/release"
osslsigncode=$(sed -n 's/^"\([^"]*\/osslsigncode\)" osslsigncode sign$/\1/p' <<<"$started" | sed -n 1p)

(cd "$clone/dist" && sha256sum -c SHA256SUMS) || fail "sha256sum -c failed in the signed release's dist"

unsigned_dist=$scratch/unsigned/first/varnel/dist
for arch in "${released_archs[@]}"; do
  unpacked=$dir/unpacked-$arch
  rm -rf "$unpacked"
  unzip -q "$(release_zip "$clone/dist" "$arch")" -d "$unpacked"
  exe=$unpacked/varnel.exe
  osslsigncode verify -in "$exe" -CAfile "$certs/ca.crt" >"$dir/verify-$arch.log" 2>&1 ||
    { cat "$dir/verify-$arch.log"; fail "osslsigncode rejects the signed $arch exe"; }
  grep -q 'Message digest algorithm *: SHA256' "$dir/verify-$arch.log" || fail "the $arch exe is not signed with SHA-256"
  if osslsigncode verify -in "$exe" -CAfile "$certs/other.crt" >/dev/null 2>&1; then
    fail "osslsigncode accepts the $arch exe against a certificate that did not sign it"
  fi
  unsigned=$dir/unsigned-$arch.exe
  unzip -p "$(release_zip "$unsigned_dist" "$arch")" varnel.exe >"$unsigned"
  osslsigncode sign -pkcs12 "$certs/other.pfx" -readpass /dev/fd/3 -h sha256 \
    -in "$unsigned" -out "$dir/other-$arch.exe" 3<<<"$password" >/dev/null
  if osslsigncode verify -in "$dir/other-$arch.exe" -CAfile "$certs/ca.crt" >/dev/null 2>&1; then
    fail "osslsigncode accepts an exe signed by another certificate against the release's"
  fi
  # The exes end on a file-alignment boundary, so signing pads nothing and
  # taking the signature away gives back the unsigned bytes.
  osslsigncode remove-signature -in "$exe" -out "$dir/removed-$arch.exe" >/dev/null
  cmp "$dir/removed-$arch.exe" "$unsigned" ||
    fail "the signed $arch exe without its signature is not the unsigned release's exe"
  grep -qxF " osslsigncode: $(realpath "$osslsigncode"), osslsigncode (= $(installed_version osslsigncode)), $("$osslsigncode" --version | sed -n 1p)" \
    "$unpacked/BUILDINFO" || fail "the signed $arch release's BUILDINFO does not record the osslsigncode that ran"
done

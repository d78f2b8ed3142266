# Signs a release with a throwaway code-signing certificate made here, and
# checks that osslsigncode accepts both exes against that certificate and
# rejects them against another, and rejects an exe that the other signed;
# that each signed exe is the unsigned release's exe under a signature; that
# the password reached no program that ran, on its command line or in its
# environment, and was never printed; that BUILDINFO records the signer that
# ran; and that the sums hold. The release stays for the other tests.
. "$(dirname "$0")/common.sh"

dir=$scratch/signed
clone=$dir/varnel
certs=$dir/certs
rm -rf "$certs"
mkdir -p "$certs"
password="throwaway-$RANDOM$RANDOM"
for signer in release other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel $signer test signer" \
    -addext keyUsage=digitalSignature -addext extendedKeyUsage=codeSigning \
    -keyout "$certs/$signer.key" -out "$certs/$signer.crt" 2>/dev/null
  openssl pkcs12 -export -inkey "$certs/$signer.key" -in "$certs/$signer.crt" \
    -passout fd:3 -out "$certs/$signer.pfx" 3<<<"$password"
done

# Every program that tools/release or what it runs finds on the PATH, through
# a wrapper that records its command line and its environment. bash and sh
# are left out: they run tools/release itself, which is given the password.
real_osslsigncode=$(command -v osslsigncode)
mkdir -p "$dir/bin"
calls=$dir/calls
: >"$calls"
for program in /usr/bin/* /usr/sbin/*; do
  name=${program##*/}
  case $name in bash|sh) continue ;; esac
  if [ ! -x "$program" ] || [ -e "$dir/bin/$name" ]; then continue; fi
  # shellcheck disable=SC2016 # $0, $* and $@ are the wrapper's own
  printf '#!/bin/bash\n{ echo "argv: $0 $*"; /usr/bin/env; } >>%q\nexec %q "$@"\n' "$calls" "$program" \
    >"$dir/bin/$name"
  chmod +x "$dir/bin/$name"
done

clone_source "$clone"
(cd "$clone" && PATH=$dir/bin:$PATH VARNEL_SIGN_PASSWORD=$password tools/release --sign "$certs/release.pfx") \
  >"$dir/release.log" 2>&1 || { cat "$dir/release.log"; fail "tools/release --sign failed"; }
cat "$dir/release.log"
grep -q "^argv: $dir/bin/osslsigncode sign " "$calls" || fail "tools/release --sign did not call osslsigncode sign"
grep -q "^argv: $dir/bin/dpkg-query " "$calls" || fail "the wrappers did not see the package set-up"
! grep -qF -- "$password" "$dir/release.log" || fail "tools/release printed the password"
if grep -qF -- "$password" "$calls"; then
  awk -v password="$password" '/^argv: / {call = $0} index($0, password) {print call}' "$calls" | uniq | sed -n 1,5p
  fail "the password was on a command line or in the environment of the programs above"
fi

(cd "$clone/dist" && sha256sum -c SHA256SUMS) || fail "sha256sum -c failed in the signed release's dist"

unsigned_dist=$scratch/unsigned/first/varnel/dist
for arch in "${archs[@]}"; do
  unpacked=$dir/unpacked-$arch
  rm -rf "$unpacked"
  unzip -q "$(release_zip "$clone/dist" "$arch")" -d "$unpacked"
  exe=$unpacked/varnel.exe
  osslsigncode verify -in "$exe" -CAfile "$certs/release.crt" >"$dir/verify-$arch.log" 2>&1 ||
    { cat "$dir/verify-$arch.log"; fail "osslsigncode rejects the signed $arch exe"; }
  grep -q 'Message digest algorithm *: SHA256' "$dir/verify-$arch.log" || fail "the $arch exe is not signed with SHA-256"
  if osslsigncode verify -in "$exe" -CAfile "$certs/other.crt" >/dev/null 2>&1; then
    fail "osslsigncode accepts the $arch exe against a certificate that did not sign it"
  fi
  unsigned=$dir/unsigned-$arch.exe
  unzip -p "$(release_zip "$unsigned_dist" "$arch")" varnel.exe >"$unsigned"
  osslsigncode sign -pkcs12 "$certs/other.pfx" -readpass /dev/fd/3 -h sha256 \
    -in "$unsigned" -out "$dir/other-$arch.exe" 3<<<"$password" >/dev/null
  if osslsigncode verify -in "$dir/other-$arch.exe" -CAfile "$certs/release.crt" >/dev/null 2>&1; then
    fail "osslsigncode accepts an exe signed by another certificate against the release's"
  fi
  # The exes end on a file-alignment boundary, so signing pads nothing and
  # taking the signature away gives back the unsigned bytes.
  osslsigncode remove-signature -in "$exe" -out "$dir/removed-$arch.exe" >/dev/null
  cmp "$dir/removed-$arch.exe" "$unsigned" ||
    fail "the signed $arch exe without its signature is not the unsigned release's exe"
  # The osslsigncode that ran was the wrapper, which no Debian package provides.
  grep -qxF " osslsigncode: $dir/bin/osslsigncode, no Debian package, $("$real_osslsigncode" --version | sed -n 1p)" \
    "$unpacked/BUILDINFO" || fail "the signed $arch release's BUILDINFO does not record the osslsigncode that ran"
done

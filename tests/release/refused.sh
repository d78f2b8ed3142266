# tools/release refuses what is not a release of a commit, a commit that
# holds a link or a submodule, or whose changelog does not describe the
# release of its version, what it cannot sign or would sign with a
# certificate that signs no code now, and a second release while one runs,
# before it writes dist/: each case exits non-zero, says why, and leaves
# dist/ as it was.
. "$(dirname "$0")/common.sh"

dir=$scratch/refused
certs=$dir/certs
rm -rf "$dir"
mkdir -p "$certs"
# Each certificate is in a pfx of its own, with the password "right":
#   signer       for code signing, valid for 30 days
#   no-eku       valid, for no particular use
#   expired      for code signing, expired a day ago
#   incomplete   for code signing, issued by a CA that the pfx does not hold
#   future       for code signing, valid only from 2099 on
key=$certs/key.pem
openssl genrsa -out "$key" 2048 2>/dev/null
openssl req -new -key "$key" -subj "/CN=Varnel refusal test signer" -out "$certs/request.csr"
printf 'extendedKeyUsage=codeSigning\n' >"$certs/codesigning.ext"
: >"$certs/none.ext"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel refusal test CA" \
  -keyout "$certs/ca.key" -out "$certs/ca.crt" 2>/dev/null
certificate() {
  local name=$1 days=$2 extensions=$3
  shift 3
  openssl x509 -req -in "$certs/request.csr" -days "$days" -extfile "$certs/$extensions.ext" \
    "$@" -out "$certs/$name.crt" 2>/dev/null
  openssl pkcs12 -export -inkey "$key" -in "$certs/$name.crt" -passout pass:right -out "$certs/$name.pfx"
}
certificate signer 30 codesigning -signkey "$key"
certificate no-eku 30 none -signkey "$key"
certificate expired -1 codesigning -signkey "$key"
certificate incomplete 30 codesigning -CA "$certs/ca.crt" -CAkey "$certs/ca.key" -CAcreateserial
# openssl x509 cannot date a certificate ahead; openssl ca can.
mkdir "$certs/ca"
: >"$certs/ca/index.txt"
echo 01 >"$certs/ca/serial"
cat >"$certs/ca.cnf" <<CONFIG
[ca]
default_ca = future
[future]
database = $certs/ca/index.txt
new_certs_dir = $certs/ca
serial = $certs/ca/serial
default_md = sha256
policy = any
x509_extensions = codesigning
[any]
commonName = supplied
[codesigning]
extendedKeyUsage = codeSigning
CONFIG
openssl ca -batch -config "$certs/ca.cnf" -selfsign -keyfile "$key" -in "$certs/request.csr" \
  -startdate 20990101000000Z -enddate 20991231000000Z -out "$certs/future.crt" 2>/dev/null
openssl pkcs12 -export -inkey "$key" -in "$certs/future.crt" -passout pass:right -out "$certs/future.pfx"

# Commits in CLONE what the command COMMAND changes, as the message MESSAGE.
commit_change() {
  local clone=$1 message=$2
  shift 2
  (cd "$clone" && "$@")
  git -C "$clone" -c user.name=t -c user.email=t@localhost commit -q -am "$message"
}

# Puts the clone in CLONE into the state that the case NAME needs.
prepare() {
  local clone=$1 name=$2
  case $name in
    changed-file) echo "A change." >>"$clone/README.md" ;;
    untracked-file) echo "A note." >"$clone/notes.txt" ;;
    version-without-entry)
      commit_change "$clone" "Version 99.0.0" \
        sed -i 's/^project(varnel VERSION [^ )]*/project(varnel VERSION 99.0.0/' CMakeLists.txt
      ;;
    unreleased-entries)
      commit_change "$clone" "A change not yet released" \
        sed -i '0,/^## \[/s//## [Unreleased]\n\n### Fixed\n\n- A change not yet released.\n\n&/' CHANGELOG.md
      grep -q '^- A change not yet released' "$clone/CHANGELOG.md" || fail "the case unreleased-entries wrote no entry"
      ;;
    newer-heading)
      commit_change "$clone" "A heading for a later version" \
        sed -i '0,/^## \[/s//## [99.0.0] - 2099-01-01\n\n### Fixed\n\n- A later change.\n\n&/' CHANGELOG.md
      grep -q '^## \[99.0.0\]' "$clone/CHANGELOG.md" || fail "the case newer-heading wrote no heading"
      ;;
    symbolic-link)
      ln -sf /etc/hostname "$clone/LICENSE"
      git -C "$clone" -c user.name=t -c user.email=t@localhost commit -q -am "LICENSE as a link"
      ;;
    submodule)
      mkdir "$clone/vendor"
      git -C "$clone" update-index --add --cacheinfo "160000,$(git -C "$clone" rev-parse HEAD),vendor"
      git -C "$clone" -c user.name=t -c user.email=t@localhost commit -q -m "A submodule"
      ;;
  esac
}

# case, the password or -, what tools/release is given ({certs} is the
# folder of the certificates), what its message must say
version=$(release_version)
cases=(
  "changed-file|-||uncommitted changes"
  "untracked-file|-||uncommitted changes"
  "version-without-entry|-||no entry for 99.0.0"
  "unreleased-entries|-||CHANGELOG.md's [Unreleased] holds entries"
  "newer-heading|-||CHANGELOG.md's newest heading is 99.0.0, not $version"
  "symbolic-link|-||holds LICENSE as a symbolic link"
  "submodule|-||holds vendor as a submodule"
  "locked|-||another release is running"
  "no-password|-|--sign {certs}/signer.pfx|VARNEL_SIGN_PASSWORD"
  "wrong-password|wrong|--sign {certs}/signer.pfx|osslsigncode cannot sign with"
  "unreachable-timestamp|right|--sign {certs}/signer.pfx --timestamp http://127.0.0.1:9/|osslsigncode cannot sign with"
  "no-code-signing|right|--sign {certs}/no-eku.pfx|lacks the code-signing extended key usage"
  "expired|right|--sign {certs}/expired.pfx|has expired: notAfter="
  "not-yet-valid|right|--sign {certs}/future.pfx|is not valid yet"
  "incomplete-chain|right|--sign {certs}/incomplete.pfx|does not verify against the certificate's own chain"
)
refused() {
  local name password arguments expected words clone environment status=0
  IFS='|' read -r name password arguments expected <<<"$1"
  read -ra words <<<"$arguments"
  words=("${words[@]//\{certs\}/$certs}")
  clone=$dir/$name
  clone_source "$clone"
  prepare "$clone" "$name"
  # dist/ is ignored by git; what is in it must stay as it is.
  mkdir "$clone/dist"
  echo "an earlier release" >"$clone/dist/marker"
  environment=(-u VARNEL_SIGN_PASSWORD)
  [ "$password" = - ] || environment+=("VARNEL_SIGN_PASSWORD=$password")
  if [ "$name" = locked ]; then
    mkdir -p "$clone/build"
    exec 7>"$clone/build/release.lock"
    flock 7
  fi
  (cd "$clone" && env "${environment[@]}" tools/release "${words[@]}") >"$dir/$name.log" 2>&1 || status=$?
  [ "$name" != locked ] || exec 7>&-
  cat "$dir/$name.log"
  [ $status != 0 ] || { failed "tools/release exited 0"; return; }
  grep -qF -- "$expected" "$dir/$name.log" || { failed "the message does not say '$expected'"; return; }
  if [ "$(ls -A "$clone/dist")" != marker ] || [ "$(cat "$clone/dist/marker")" != "an earlier release" ]; then
    failed "dist/ was written: $(find "$clone/dist" -mindepth 1 -maxdepth 1 -printf '%f ')"
  fi
}
run_cases refused "${cases[@]}"

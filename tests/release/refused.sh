# tools/release refuses what is not a release of a commit, and what it
# cannot sign, before it writes anything: each case exits non-zero, says
# why, and leaves dist/ as it was.
. "$(dirname "$0")/common.sh"

dir=$scratch/refused
certs=$dir/certs
rm -rf "$dir"
mkdir -p "$certs"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Varnel refusal test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$certs/signer.key" -out "$certs/signer.crt" 2>/dev/null
openssl pkcs12 -export -inkey "$certs/signer.key" -in "$certs/signer.crt" -passout pass:right -out "$certs/signer.pfx"

# Puts the clone in CLONE into the state that the case NAME needs.
prepare() {
  local clone=$1 name=$2
  case $name in
    changed-file) echo "A change." >>"$clone/README.md" ;;
    untracked-file) echo "A note." >"$clone/notes.txt" ;;
    version-without-entry)
      sed -i 's/^project(varnel VERSION [^ )]*/project(varnel VERSION 99.0.0/' "$clone/CMakeLists.txt"
      git -C "$clone" -c user.name=t -c user.email=t@localhost commit -q -am "Version 99.0.0"
      ;;
  esac
}

# case, what tools/release is given, what its message must say
cases=(
  "changed-file||uncommitted changes"
  "untracked-file||uncommitted changes"
  "version-without-entry||no entry for 99.0.0"
  "no-password|--sign $certs/signer.pfx|VARNEL_SIGN_PASSWORD"
  "wrong-password|--sign $certs/signer.pfx|signing the x64 exe failed"
  "unreachable-timestamp|--sign $certs/signer.pfx --timestamp http://127.0.0.1:9/|signing the x64 exe failed"
)
failures=0
for case in "${cases[@]}"; do
  IFS='|' read -r name arguments expected <<<"$case"
  clone=$dir/$name
  clone_source "$clone"
  prepare "$clone" "$name"
  # dist/ is ignored by git; what is in it must stay as it is.
  mkdir "$clone/dist"
  echo "an earlier release" >"$clone/dist/marker"
  password=()
  case $name in
    wrong-password) password=(VARNEL_SIGN_PASSWORD=wrong) ;;
    unreachable-timestamp) password=(VARNEL_SIGN_PASSWORD=right) ;;
  esac
  echo "=== $name"
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  (cd "$clone" && env -u VARNEL_SIGN_PASSWORD "${password[@]}" tools/release $arguments) >"$dir/$name.log" 2>&1 ||
    status=$?
  cat "$dir/$name.log"
  if [ $status = 0 ]; then
    echo "FAIL: tools/release exited 0"
    failures=$((failures + 1))
  elif ! grep -qF -- "$expected" "$dir/$name.log"; then
    echo "FAIL: the message does not say '$expected'"
    failures=$((failures + 1))
  elif [ "$(ls -A "$clone/dist")" != marker ] || [ "$(cat "$clone/dist/marker")" != "an earlier release" ]; then
    echo "FAIL: dist/ was written: $(ls -A "$clone/dist" | tr '\n' ' ')"
    failures=$((failures + 1))
  fi
done
[ $failures = 0 ] || fail "$failures of ${#cases[@]} cases failed"

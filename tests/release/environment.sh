# What the environment of tools/release --verify does to its verdict on the
# genuine unsigned x64 release: a TMPDIR that is missing, not a folder, of a
# path that the build cannot take, mounted noexec or too small, a file size
# limit and a umask that leaves the owner nothing are each refused before
# the build, named as the cause; a private umask changes nothing; and the
# zip swapped for a FIFO or a device while the build runs changes nothing
# either, since it was read once before. Every case ends without a
# traceback, and leaves nothing in its TMPDIR.
. "$(dirname "$0")/common.sh"

dir=$scratch/environment
rm -rf "$dir"
mkdir -p "$dir"
tools=$scratch/unsigned/first/varnel/tools
genuine_zip=$(release_zip "$scratch/unsigned/first/varnel/dist" x64)

# Runs the verification of ZIP with TMPDIR=TMP as the case NAME says.
verify_as() {
  local name=$1 zip=$2 tmp=$3 verifier pid
  # A verification that waited on the swapped zip would end here.
  verifier=(timeout 300 env TMPDIR="$tmp" "$tools/release" --verify "$zip")
  case $name in
    tmpdir-noexec|tmpdir-full)
      local options=size=256m,noexec
      [ "$name" = tmpdir-noexec ] || options=size=16m
      # In a mount namespace of its own, which ends with the verification.
      # shellcheck disable=SC2016 # the inner shell's own arguments
      unshare -m sh -c 'mount -t tmpfs -o "$0" tmpfs "$1" && shift && exec "$@"' "$options" "$tmp" "${verifier[@]}" ;;
    file-size-limit) (ulimit -f 4 && "${verifier[@]}") ;;
    umask-none) (umask 0777 && "${verifier[@]}") ;;
    umask-private) (umask 077 && "${verifier[@]}") ;;
    zip-to-fifo|zip-to-device)
      "${verifier[@]}" &
      pid=$!
      for _ in $(seq 600); do
        ! grep -q '^rebuilding ' "$dir/$name.log" || break
        sleep 0.1
      done
      rm "$zip"
      if [ "$name" = zip-to-fifo ]; then mkfifo "$zip"; else ln -s /dev/zero "$zip"; fi
      wait "$pid" ;;
    *) "${verifier[@]}" ;;
  esac
}

# case|verdict|what the report must say ({tmp} is the case's TMPDIR)
cases=(
  "tmpdir-missing|refused|no folder can be made under TMPDIR={tmp} (mktemp says why, above)"
  "tmpdir-not-a-folder|refused|no folder can be made under TMPDIR={tmp}"
  "tmpdir-odd-path|refused|holds characters that the build cannot take in a path: use a TMPDIR of"
  "tmpdir-noexec|refused|no program can start from TMPDIR={tmp} (is it mounted noexec?)"
  "tmpdir-full|refused|TMPDIR={tmp} has 1[0-6] MiB free, and a verification needs [0-9]* MiB there"
  "file-size-limit|refused|the verifier's folder under TMPDIR cannot be written or read: File too large"
  "umask-none|refused|the umask 0777 keeps the owner from reading, writing or running the files"
  "umask-private|MATCH|is the build of tag v$(release_version)"
  "zip-to-fifo|MATCH|is the build of tag v$(release_version)"
  "zip-to-device|MATCH|is the build of tag v$(release_version)"
)
# shellcheck disable=SC2016 # a dollar sign in the name itself
odd_name='cost $5; "#1"'
verified_in() {
  local name verdict expected tmp zip log status=0
  IFS='|' read -r name verdict expected <<<"$1"
  tmp=$dir/$name/tmp
  mkdir -p "$dir/$name"
  case $name in
    tmpdir-missing) ;;
    tmpdir-not-a-folder) : >"$tmp" ;;
    tmpdir-odd-path) tmp=$dir/$name/$odd_name && mkdir "$tmp" ;;
    *) mkdir "$tmp" ;;
  esac || { failed "the case could not be prepared"; return; }
  zip=$dir/$name/$(release_name x64)
  cp "$genuine_zip" "$zip"
  log=$dir/$name.log
  (cd "$dir/$name" && verify_as "$name" "$zip" "$tmp") </dev/null >"$log" 2>&1 || status=$?
  escaped <"$log"
  verdict_is "$log" "$status" "$verdict" "${expected//\{tmp\}/$tmp}" || return
  ! grep -q Traceback "$log" || { failed "a traceback was printed"; return; }
  [ ! -d "$tmp" ] || [ -z "$(ls -A "$tmp")" ] || failed "the verification left files in its TMPDIR: $(ls -A "$tmp")"
}
run_cases verified_in "${cases[@]}"

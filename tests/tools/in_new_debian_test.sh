# tools/in-new-debian refuses, saying why, where it cannot make a root: no
# command given, not the root user, no unshare, or an unshare that the
# machine refuses. The refusals come before anything is installed or made.
. "$(dirname "$0")/common.sh"

command=$tree/tools/in-new-debian
root_dir=$scratch/new-debian

# refused CASE STATUS MESSAGE COMMAND...: COMMAND ends with STATUS and says
# MESSAGE, and makes no root.
refused() {
  local name=$1 expected_status=$2 message=$3 status=0
  shift 3
  "$@" >"$scratch/$name.out" 2>&1 || status=$?
  [ "$status" = "$expected_status" ] ||
    case_failed "$name" "exit status $status, not $expected_status: $(escaped <"$scratch/$name.out")"
  grep -qF -- "$message" "$scratch/$name.out" ||
    case_failed "$name" "does not say '$message': $(escaped <"$scratch/$name.out")"
  [ ! -e "$root_dir" ] || case_failed "$name" "made $root_dir"
}

refused no-command 2 "tools/in-new-debian DIR COMMAND..." "$command" "$root_dir"

# The other cases need the root user to get past its check; as any other
# user, that check is the case.
if [ "$(id -u)" -ne 0 ]; then
  refused not-root 1 "needs the root user" "$command" "$root_dir" true
  exit 0
fi

# As another user, from a copy of the commands that that user can read.
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -r "$tree/tools" "$copy/tools"
chmod -R a+rX "$copy"
refused not-root 1 "needs the root user" \
  setpriv --reuid=65534 --regid=65534 --clear-groups "$copy/tools/in-new-debian" "$copy/new-debian" true

# A PATH with what the checks before unshare use, and no unshare; then an
# unshare that fails as a machine without the namespaces makes it.
bin=$scratch/bin
mkdir -p "$bin"
for tool in bash env id dirname cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
refused no-unshare 1 "unshare not found" env PATH="$bin" "$command" "$root_dir" true
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$bin/unshare"
chmod +x "$bin/unshare"
refused refused-unshare 1 "unshare says: unshare: unshare failed: Operation not permitted" \
  env PATH="$bin" "$command" "$root_dir" true

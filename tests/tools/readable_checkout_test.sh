# The commands stop, with git's reason and its fix, where git cannot read
# the checkout: one owned by another user, as a CI container job's is, with
# no configuration that marks it safe.
. "$(dirname "$0")/common.sh"

repo=$scratch/repo
git init -q "$repo"
export HOME=$scratch/home GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME"

check() { (cd "$repo" && require_readable_checkout) >"$scratch/out" 2>&1; }

check || case_failed readable "refused: $(escaped <"$scratch/out")"
# Only root can give the checkout to another user; as any other user, the
# checkout is the user's own and there is nothing more to see.
[ "$(id -u)" -eq 0 ] || exit 0
chown -R 1001:1001 "$repo"
! check || case_failed owned-by-another-user "went on"
grep -q "git cannot read the checkout $repo: fatal: detected dubious ownership" "$scratch/out" ||
  case_failed owned-by-another-user "does not give git's reason: $(escaped <"$scratch/out")"
grep -q "safe.directory" "$scratch/out" ||
  case_failed owned-by-another-user "does not give git's fix: $(escaped <"$scratch/out")"

# Builds the preset of each released arch in the work tree as tools/test
# does (nothing to do when it has), for the exes, the checker and the
# end-to-end drivers that the other release tests use.
. "$(dirname "$0")/common.sh"

cd "$tree"
for arch in "${released_archs[@]}"; do
  build_preset --tests "mingw-$arch" "build/mingw-$arch"
done

# What the unsigned release holds: for each architecture a zip of exactly
# varnel.exe, README.md, LICENSE and BUILDINFO, in that order, with fixed
# attributes and the commit's time; an exe that is the preset's own build,
# which the preset's exe checks have checked; the commit's LICENSE and its
# README without pictures or links to the source's files; a BUILDINFO that
# names the source, the commit, the installed packages and the tools that
# ran; and sums of the zips and the exes.
. "$(dirname "$0")/common.sh"

clone=$scratch/unsigned/first/varnel
dist=$clone/dist
version=$(release_version)
commit=$(git -C "$clone" rev-parse HEAD)
commit_time=$(git -C "$clone" log -1 --format=%ct)
# Zip entries hold DOS times, which count in two-second steps; zip rounds up.
entry_time=$(date -u -d "@$(( (commit_time + 1) / 2 * 2 ))" +%Y%m%d.%H%M%S)

summed=$(cut -d' ' -f3- "$dist/SHA256SUMS" | sort | tr '\n' ' ')
expected_summed=$(for arch in "${released_archs[@]}"; do
                    printf '%s\n' "varnel-$version-windows-$arch.zip" "varnel-$version-windows-$arch/varnel.exe"
                  done | sort | tr '\n' ' ')
[ "$summed" = "$expected_summed" ] || fail "SHA256SUMS sums '$summed', expected '$expected_summed'"

for arch in "${released_archs[@]}"; do
  zip=$(release_zip "$dist" "$arch")
  echo "--- ${zip##*/}"
  listing=$(TZ=UTC unzip -Z -T "$zip" | sed '1,2d;$d')
  echo "$listing"
  names=$(awk '{print $NF}' <<<"$listing" | tr '\n' ' ')
  # Written out, not read from tools/lib.sh's release_entries: the oracle of
  # what a release holds.
  [ "$names" = "varnel.exe README.md LICENSE BUILDINFO " ] ||
    fail "${zip##*/} holds '$names', expected 'varnel.exe README.md LICENSE BUILDINFO '"
  while read -r mode _ _ _ _ _ time name; do
    [ "$mode" = "-rw-r--r--" ] || fail "$name is $mode in ${zip##*/}, expected -rw-r--r--"
    [ "$time" = "$entry_time" ] || fail "$name is dated $time in ${zip##*/}, expected the commit's $entry_time"
  done <<<"$listing"

  unpacked=$scratch/contents/$arch
  rm -rf "$unpacked"
  mkdir -p "$unpacked"
  unzip -q "$zip" -d "$unpacked"
  preset_build=$tree/build/mingw-$arch
  cmp "$unpacked/varnel.exe" "$preset_build/varnel.exe" ||
    fail "the $arch zip's exe differs from the mingw-$arch preset's $preset_build/varnel.exe"
  cmp "$unpacked/varnel.exe" "$dist/varnel-$version-windows-$arch/varnel.exe" ||
    fail "the $arch zip's exe differs from the one beside it in dist/"
  cmp "$unpacked/LICENSE" "$clone/LICENSE" || fail "the $arch zip's LICENSE is not the commit's"
  # The zip's README is the commit's without the pictures and the links to
  # the source's files, which it does not hold: a link keeps its text.
  ! grep -q '!\[' "$unpacked/README.md" || fail "the $arch zip's README.md shows a picture that the zip lacks"
  ! grep -qE '\]\([^):]*\)' "$unpacked/README.md" ||
    fail "the $arch zip's README.md links to a file that the zip lacks: $(grep -oE '\]\([^):]*\)' "$unpacked/README.md" | head -n 1)"
  readme_changes=$(sed -E '/^!\[.*\]\(.*\)$/,+1d; s/\[([^]]*)\]\([^):]*\)/\1/g' "$clone/README.md" |
                   diff - "$unpacked/README.md" | grep '^[<>]' || true)
  [ -z "$readme_changes" ] ||
    fail "the $arch zip's README.md differs from the commit's in more than its pictures and links: $readme_changes"

  info=$unpacked/BUILDINFO
  cat "$info"
  for field_value in "Version=$version" "Commit=$commit" "Architecture=$arch"; do
    field=${field_value%%=*} expected=${field_value#*=}
    value=$(buildinfo_field "$info" "$field")
    [ "$value" = "$expected" ] || fail "BUILDINFO gives ${field,,} '$value', expected $expected"
  done
  url=$(sed -n 's/^project(varnel .*HOMEPAGE_URL "\([^"]*\)".*/\1/p' "$clone/CMakeLists.txt")
  grep -qx "Source:${url:+ $url}" "$info" || fail "BUILDINFO does not give the source's address '$url'"
  # The tools that built the exe and the zip (by name, or by path where
  # the toolchain takes one from its folder), each with the Debian package
  # that provides it, and the packages of the arch's own toolchain: written
  # out, not read from the toolchain file or tools/setup-debian, as the
  # oracle of what BUILDINFO must record.
  tool_packages=(clang-16=clang-16 clang++-16=clang-16 ld.lld-16=lld-16 cmake=cmake ninja=ninja-build zip=zip)
  if [ "$arch" = arm64 ]; then
    tool_packages+=(/usr/lib/llvm-16/bin/llvm-windres=llvm-16 llvm-ar-16=llvm-16 llvm-dlltool-16=llvm-16)
    packages=(llvm-16 mingw-w64-common cmake ninja-build)
  else
    t=$(debian_mingw_arch "$arch") triplet=$(mingw_triplet "$arch")
    tool_packages+=("$triplet-windres=binutils-mingw-w64-$t" "$triplet-ar=binutils-mingw-w64-$t")
    packages=("g++-mingw-w64-$t-win32" "binutils-mingw-w64-$t" "mingw-w64-$t-dev" cmake ninja-build)
  fi
  for tool_package in "${tool_packages[@]}"; do
    tool=${tool_package%%=*} package=${tool_package#*=}
    grep -qF " ${tool##*/}: $(realpath "$(command -v "$tool")"), $package (= $(installed_version "$package"))," "$info" ||
      fail "BUILDINFO does not record $tool as the file that ran, from $package"
  done
  for package in "${packages[@]}"; do
    grep -q "^ $package (= " "$info" || fail "BUILDINFO does not record $package"
  done
  ! grep -q '^ osslsigncode[: ]' "$info" || fail "an unsigned release's BUILDINFO records osslsigncode"
  while read -r package recorded; do
    installed=$(installed_version "$package")
    [ "$recorded" = "$installed" ] || fail "BUILDINFO records $package $recorded, dpkg says $installed"
  done < <(sed -n 's/^ \([^ ]*\) (= \([^)]*\)),\{0,1\}$/\1 \2/p' "$info")
done

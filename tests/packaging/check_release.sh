#!/usr/bin/env bash
# check_release.sh RELEASE SOURCE: what scripts/package.sh gathered in
# RELEASE holds every file the README promises for each package, every
# document the README names and every example the guides name, and
# RELEASE-NOTES.md gives the true digest of each package and of the library
# inside it.
set -euo pipefail
release=$(cd "$1" && pwd) source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "release: $*"; exit 1; }

version=$(sed -n 's/^project(VornManage VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
arch=$(dpkg --print-architecture)
# The documents as the README names them, and the examples as the guides do.
docs=$(grep -ohE 'docs/[A-Za-z_-]+\.md' "$source/README.md" | sort -u | sed 's|^docs/||')
examples=$(grep -ohE 'docs/examples/[A-Za-z_]+\.(c|cs|py|sh)\b' "$source/README.md" "$source"/docs/*.md |
  sort -u | sed 's|^docs/||')
[ -n "$docs" ] && [ -n "$examples" ] || fail "found no documents named in the sources"

expect() {  # ROOT FILE...
  local root="$1"; shift
  for f in "$@"; do [ -e "$root/$f" ] || fail "$(basename "$package") lacks $f"; done
}

for system in win32 win64; do
  package="$release/vornmanage-${version}-${system}.zip"
  [ -e "$package" ] || fail "no $(basename "$package")"
  mkdir "$work/$system"
  (cd "$work/$system" && cmake -E tar xf "$package")
  root="$work/$system/vornmanage-${version}-${system}"
  expect "$root" VornManage.dll vornkey.exe vorndll/key_soft.dll \
    include/vornmanage.h include/vorn_driver.h include/vorn_host_kit.h \
    include/vorn_handshake_settings.h lib/VornManage.def lib/libVornManage.dll.a \
    lib/VornManage.lib lib/libvorn_driver_kit.a lib/libvorn_cxx_driver_kit.a \
    lib/libvorn_host_kit.a lib/vorn_host_kit.lib lib/vorn_driver_kit.lib \
    lib/cmake/VornManage/VornManageConfig.cmake \
    docs/README.md
  for f in $docs $examples; do expect "$root" "docs/$f"; done
done

package="$release/vornmanage_${version}_${arch}.deb"
[ -e "$package" ] || fail "no $(basename "$package")"
[ -e "${package%.deb}.tar.gz" ] || fail "no .tar.gz beside the .deb"
dpkg-deb -x "$package" "$work/deb"
mkdir "$work/tgz" && (cd "$work/tgz" && cmake -E tar xf "${package%.deb}.tar.gz")
soname=$(find "$work/deb/usr" -name libVornManage.so.1)
[ -n "$soname" ] || fail "$(basename "$package") lacks libVornManage.so.1"
lib=$(dirname "${soname#"$work/deb/"}")
expect "$work/deb" "$lib/vorndll/key_soft.so" usr/bin/vornkey \
  usr/include/vornmanage.h usr/include/vorn_driver.h usr/include/vorn_host_kit.h \
  usr/include/vorn_handshake_settings.h "$lib/cmake/VornManage/VornManageConfig.cmake" \
  usr/lib/libvorn_driver_kit.a usr/lib/libvorn_cxx_driver_kit.a usr/lib/libvorn_host_kit.a \
  usr/share/doc/vornmanage/README.md
for pc in vornmanage vorn_driver_kit vorn_cxx_driver_kit vorn_host_kit; do
  expect "$work/deb" "$lib/pkgconfig/$pc.pc"
done
for f in $docs $examples; do expect "$work/deb" "usr/share/doc/vornmanage/$f"; done
# The .tar.gz holds the same tree as the .deb.
diff <(cd "$work/deb" && find . -type f | sort) \
     <(cd "$work/tgz"/*/ && find . -type f | sort) >/dev/null ||
  fail "the .tar.gz and the .deb differ in their files"

notes="$release/RELEASE-NOTES.md"
[ -e "$notes" ] || fail "no RELEASE-NOTES.md"
for package in "$release"/*.zip "$release"/*.deb "$release"/*.tar.gz; do
  grep -qF "| $(basename "$package") | $(sha256sum "$package" | awk '{print $1}') |" "$notes" ||
    fail "the notes give no or another digest for $(basename "$package")"
done
for library in "$work"/win32/*/VornManage.dll "$work"/win64/*/VornManage.dll \
               "$work"/deb/"$lib"/libVornManage.so.*.*; do
  grep -qF "| $(sha256sum "$library" | awk '{print $1}') |" "$notes" ||
    fail "the notes give no or another digest for ${library#"$work"/}"
done
echo "release ok"

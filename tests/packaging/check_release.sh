#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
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

# The .debs, unpacked over one root, hold what the .tar.gz holds.
tgz="$release/vornmanage_${version}_${arch}.tar.gz"
package="$tgz"
[ -e "$tgz" ] || fail "no $(basename "$tgz")"
for name in libvornmanage1 libvornmanage-dev vornkey; do
  [ -e "$release/${name}_${version}_${arch}.deb" ] || fail "no ${name}_${version}_${arch}.deb"
done
[ -e "$release/python3-vornmanage_${version}_all.deb" ] || fail "no python3-vornmanage_${version}_all.deb"
for deb in "$release"/*.deb; do dpkg-deb -x "$deb" "$work/deb"; done
mkdir "$work/tgz" && (cd "$work/tgz" && cmake -E tar xf "$tgz")
soname=$(find "$work/deb/usr" -name libVornManage.so.1)
[ -n "$soname" ] || fail "the .debs lack libVornManage.so.1"
lib=$(dirname "${soname#"$work/deb/"}")
dev=usr/share/doc/libvornmanage-dev
expect "$work/deb" "$lib/vorndll/key_soft.so" usr/bin/vornkey \
  usr/include/vornmanage.h usr/include/vorn_driver.h usr/include/vorn_host_kit.h \
  usr/include/vorn_handshake_settings.h "$lib/cmake/VornManage/VornManageConfig.cmake" \
  "$lib/libvorn_driver_kit.a" "$lib/libvorn_cxx_driver_kit.a" "$lib/libvorn_host_kit.a" \
  "$dev/README.md" usr/share/man/man1/vornkey.1.gz
for pc in vornmanage vorn_driver_kit vorn_cxx_driver_kit vorn_host_kit; do
  expect "$work/deb" "$lib/pkgconfig/$pc.pc"
done
for f in $docs $examples; do expect "$work/deb" "$dev/$f"; done
# The .tar.gz holds the tree the .debs were split from.
tree=$(echo "$work/tgz"/*/)
expect "$tree" usr/share/doc/vornmanage/LICENSE usr/share/doc/vornmanage/RELEASE-NOTES.md
diff <(cd "$work/deb" && find usr -type f ! -path 'usr/share/doc/*' ! -path 'usr/share/man/*' \
         ! -path 'usr/share/lintian/*' | sort) \
     <(cd "$tree" && find usr -type f ! -path 'usr/share/doc/*' | sort) ||
  fail "the .tar.gz and the .debs differ in their files"

# Each .deb as Debian makes one: its copyright and changelog, and lintian
# finds no error and no warning (overrides carry their reasons).
for deb in "$release"/*.deb; do
  name=$(dpkg-deb -f "$deb" Package)
  expect "$work/deb" "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz" \
    "usr/share/doc/$name/RELEASE-NOTES.md"
done
grep -qx 'License: Apache-2.0' "$work/deb/usr/share/doc/libvornmanage1/copyright" ||
  fail "the copyright file names no Apache-2.0 licence"
command -v lintian >/dev/null || fail "no lintian (scripts/setup.sh installs it)"
lintian --fail-on error,warning "$release"/*.deb || fail "lintian found the above"
# Every ELF hardened as Debian builds: a read-only GOT bound at load,
# programs position-independent; canaries and fortified calls where the
# code has buffers to guard (lintian shows those only as information).
while IFS= read -r elf; do
  readelf -d "$elf" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "${elf#"$work"/} is not bound at load"
  readelf -lW "$elf" | grep -q GNU_RELRO || fail "${elf#"$work"/} has no RELRO"
  readelf -hW "$elf" | grep -q 'Type:.*DYN' || fail "${elf#"$work"/} is not position-independent"
done < <(find "$work/deb" -type f \( -name '*.so*' -o -path '*/bin/*' \))
readelf -sW --dyn-syms "$work/deb/$lib"/libVornManage.so.1.* | grep -c __stack_chk_fail >/dev/null ||
  fail "the library has no stack canaries"
for elf in "$lib"/libVornManage.so.1 usr/bin/vornkey; do
  readelf -sW --dyn-syms "$work/deb/$elf" | grep -c '_chk@' >/dev/null || fail "$elf calls no fortified function"
done

# Debug symbols apart: each image's .gnu_debuglink leads to a file of the
# -dbg package that the debugger reads.
for system in win32 win64; do
  mkdir "$work/$system-dbg"
  (cd "$work/$system-dbg" && cmake -E tar xf "$release/vornmanage-${version}-${system}-dbg.zip")
  cp -r "$work/$system-dbg"/* "$work/$system/"
  root="$work/$system/vornmanage-${version}-${system}"
  for image in VornManage.dll vornkey.exe vorndll/key_soft.dll VornHostKit.dll; do
    objdump -Wk "$root/$image" | grep -q "Separate debug info file: .*$(basename "$image").debug" ||
      fail "$system $image has no debug link"
    objdump --dwarf=follow-links -Wi "$root/$image" 2>/dev/null | grep -c DW_TAG_compile_unit >/dev/null ||
      fail "no debug data found for $system $image"
  done
done
mkdir "$work/dbg" && (cd "$work/dbg" && cmake -E tar xf "$release/vornmanage_${version}_${arch}-dbg.tar.gz")
dbg=$(echo "$work/dbg"/*/usr/lib/debug)
for image_function in "$lib/libVornManage.so.1 ManagerGetKeyID" "usr/bin/vornkey main" \
                      "$lib/vorndll/key_soft.so HardDllSupport"; do
  read -r image function <<<"$image_function"
  gdb -batch -nx -ex "set debug-file-directory $dbg" -ex "file $work/deb/$image" \
    -ex "info line $function" 2>&1 | grep -c '^Line [0-9]* of' >/dev/null ||
    fail "gdb reads no line of $image from the -dbg package"
done

# The checksums beside the packages, and the notes inside each.
(cd "$release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not check"
for f in "$release"/*; do
  case "$(basename "$f")" in SHA256SUMS) continue ;; esac
  grep -q " $(basename "$f")\$" "$release/SHA256SUMS" || fail "SHA256SUMS lacks $(basename "$f")"
done
for system in win32 win64; do
  expect "$work/$system/vornmanage-${version}-${system}" RELEASE-NOTES.md LICENSE
done

# The bindings' wheels and NuGet package carry the libraries of the packages.
nupkg="$release/VornManage.${version}.nupkg"
[ -e "$release/vornmanage-${version}-py3-none-any.whl" ] || fail "no pure wheel"
[ -e "$nupkg" ] || fail "no $(basename "$nupkg")"
for row in "win32 win32 win-x86 VornManage.dll" "win64 win_amd64 win-x64 VornManage.dll" \
           "deb linux_x86_64 linux-x64 libVornManage.so.1"; do
  read -r system tag rid file <<<"$row"
  wheel="$release/vornmanage-${version}-py3-none-${tag}.whl"
  [ -e "$wheel" ] || fail "no $(basename "$wheel")"
  packed=$(find "$work/$system" -name "$file" | head -1)
  cmp -s <(unzip -p "$wheel" "vornmanage/lib/$file") "$packed" ||
    fail "$(basename "$wheel") carries another $file than the $system package"
  cmp -s <(unzip -p "$nupkg" "runtimes/$rid/native/$file") "$packed" ||
    fail "$(basename "$nupkg") carries another $rid $file than the $system package"
done

notes="$release/RELEASE-NOTES.md"
[ -e "$notes" ] || fail "no RELEASE-NOTES.md"
for package in "$release"/*.zip "$release"/*.deb "$release"/*.tar.gz "$release"/*.whl "$release"/*.nupkg; do
  [ -e "$package" ] || continue
  grep -qF "| $(basename "$package") | $(sha256sum "$package" | awk '{print $1}') |" "$notes" ||
    fail "the notes give no or another digest for $(basename "$package")"
done
for library in "$work"/win32/*/VornManage.dll "$work"/win64/*/VornManage.dll \
               "$work"/deb/"$lib"/libVornManage.so.*.*; do
  for inside in "$work"/win32/*/RELEASE-NOTES.md "$work/deb/usr/share/doc/libvornmanage1/RELEASE-NOTES.md"; do
    grep -qF "| $(sha256sum "$library" | awk '{print $1}') |" "$inside" ||
      fail "${inside#"$work"/} gives no or another digest for ${library#"$work"/}"
  done
  grep -qF "| $(sha256sum "$library" | awk '{print $1}') |" "$notes" ||
    fail "the notes give no or another digest for ${library#"$work"/}"
done
echo "release ok"

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# debian-packages.sh TREE OUT [NOTES]: splits an installed Linux tree
# (TREE/usr/..., as `cmake --install --prefix /usr` lays it out with
# DESTDIR=TREE) into the .debs Debian would make of it, written to OUT:
# libvornmanage1 (the libraries and the soft key), libvornmanage-dev
# (headers, development link, kits, pkg-config and CMake files, guides),
# vornkey (the tool and its man page) and python3-vornmanage. NOTES, when
# given, goes into each package's documentation. Bytes follow TREE and
# SOURCE_DATE_EPOCH (default: the commit's time).
set -euo pipefail
tree=$(cd "$1" && pwd) out=$(mkdir -p "$2" && cd "$2" && pwd) notes="${3:-}"
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(dirname "$here")
: "${SOURCE_DATE_EPOCH:=$(git -C "$source_tree" log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH
# shellcheck source=scripts/release-archive.sh
source "$here/release-archive.sh"
debian="$source_tree/cmake/debian"

version=$(sed -n 's/^project(VornManage VERSION \([0-9.]*\).*/\1/p' "$source_tree/CMakeLists.txt")
major=${version%%.*}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)
libdir="usr/lib/$multiarch"
[ -e "$tree/$libdir/libVornManage.so.$major" ] ||
  { echo "debian-packages: no $libdir/libVornManage.so.$major in $tree" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Which package takes each path of the tree (the first match wins).
package_of() {  # PATH
  case "$1" in
    "$libdir"/lib*.so | "$libdir"/*.a | "$libdir"/pkgconfig/* | "$libdir"/cmake/* | \
      usr/include/* | usr/share/doc/vornmanage/*) echo libvornmanage-dev ;;
    "$libdir"/lib*.so.* | "$libdir"/vorndll/*) echo "libvornmanage$major" ;;
    usr/bin/vornkey | "$libdir"/vornmanage/*) echo vornkey ;;
    usr/lib/python3/dist-packages/*) echo python3-vornmanage ;;
    *) echo "debian-packages: no package takes $1" >&2; return 1 ;;
  esac
}

packages=("libvornmanage$major" libvornmanage-dev vornkey python3-vornmanage)
for package in "${packages[@]}"; do mkdir -p "$work/$package/DEBIAN"; done
while IFS= read -r path; do
  package=$(package_of "$path")
  target="$path"
  # The guides serve who builds on the library; Debian keeps a package's
  # documents under its own name.
  case "$path" in
    usr/share/doc/vornmanage/LICENSE) continue ;;  # the copyright file holds it
    # The marker's empty file is python3-vornmanage's; a document is not empty.
    usr/share/doc/vornmanage/bindings/python/vornmanage/py.typed) continue ;;
    usr/share/doc/vornmanage/*) target="usr/share/doc/$package/${path#usr/share/doc/vornmanage/}" ;;
  esac
  mkdir -p "$work/$package/$(dirname "$target")"
  cp -P "$tree/$path" "$work/$package/$target"
done < <(cd "$tree" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
# Documents are read, not run.
find "$work/libvornmanage-dev/usr/share/doc" -type f -exec chmod 0644 {} +

# The man page, and what every package carries: copyright, changelog, notes.
mkdir -p "$work/vornkey/usr/share/man/man1"
gzip -n -9 <"$debian/vornkey.1" >"$work/vornkey/usr/share/man/man1/vornkey.1.gz"
date=$(date -u -R -d "@${SOURCE_DATE_EPOCH}")
for package in "${packages[@]}"; do
  doc="$work/$package/usr/share/doc/$package"
  mkdir -p "$doc"
  cp "$debian/copyright" "$doc/copyright"
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$debian/changelog.in" |
    gzip -n -9 >"$doc/changelog.gz"
  [ -z "$notes" ] || cp "$notes" "$doc/RELEASE-NOTES.md"
  if [ -e "$debian/$package.lintian-overrides" ]; then
    mkdir -p "$work/$package/usr/share/lintian/overrides"
    cp "$debian/$package.lintian-overrides" "$work/$package/usr/share/lintian/overrides/$package"
  fi
done

# Control files: the library's shlibs, the ldconfig trigger and the scripts
# that take away what the library, the soft key and Python wrote at run time.
lib="$work/libvornmanage$major/DEBIAN"
for soname in libVornManage libVornHostKit; do
  echo "$soname $major libvornmanage$major (>= $version)"
done >"$lib/shlibs"
echo 'activate-noawait ldconfig' >"$lib/triggers"
for script in prerm postrm; do
  sed "s|@LIBDIR@|/$libdir|g" "$debian/libvornmanage.$script" >"$lib/$script"
done
cp "$debian/python3-vornmanage.prerm" "$work/python3-vornmanage/DEBIAN/prerm"

# What the ELF files link, from the files themselves, as dpkg-shlibdeps
# reads them (it wants a debian/control to stand in).
shlibs_depends() {  # PACKAGE
  local files
  files=$(cd "$work/$1" && find . -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
  [ -n "$files" ] || return 0
  mkdir -p "$work/shlibdeps/debian"
  printf 'Source: vornmanage\n\nPackage: %s\nArchitecture: any\n' "$1" >"$work/shlibdeps/debian/control"
  # shellcheck disable=SC2086
  (cd "$work/shlibdeps" && dpkg-shlibdeps -O -S"$work/libvornmanage$major" \
    $(for f in $files; do echo "$work/$1/$f"; done) 2>/dev/null) |
    sed -n 's/^shlibs:Depends=//p'
}

control() {  # PACKAGE ARCHITECTURE SECTION DEPENDS DESCRIPTION_FILE [FIELD...]
  local package="$1" architecture="$2" section="$3" depends="$4" description="$5"
  shift 5
  {
    echo "Package: $package"
    echo "Source: vornmanage"
    echo "Version: $version"
    echo "Architecture: $architecture"
    echo "Maintainer: VornManage developers <dev@vornmanage.invalid>"
    echo "Installed-Size: $(du -sk --apparent-size --exclude=DEBIAN "$work/$package" | cut -f1)"
    echo "Depends: $depends"
    for field in "$@"; do echo "$field"; done
    echo "Section: $section"
    echo "Priority: optional"
    cat "$debian/$description"
  } >"$work/$package/DEBIAN/control"
  (cd "$work/$package" && find usr -type f -printf '%P\0' | LC_ALL=C sort -z |
    (cd usr && xargs -0 md5sum) | sed 's|  |  usr/|') >"$work/$package/DEBIAN/md5sums"
}

join() { local IFS=,; echo "$*" | sed "s/,\([^ ]\)/, \1/g"; }
same="libvornmanage$major (= $version)"
control "libvornmanage$major" "$arch" libs "$(shlibs_depends "libvornmanage$major")" \
  libvornmanage.description "Multi-Arch: same"
control libvornmanage-dev "$arch" libdevel "$same" libvornmanage-dev.description "Multi-Arch: same"
control vornkey "$arch" utils "$(join "$(shlibs_depends vornkey)" "$same")" vornkey.description
control python3-vornmanage all python "python3:any, libvornmanage$major (>= $version)" \
  python3-vornmanage.description

for package in "${packages[@]}"; do
  architecture=$(sed -n 's/^Architecture: //p' "$work/$package/DEBIAN/control")
  deb_tree "$work/$package" "$out/${package}_${version}_${architecture}.deb"
done

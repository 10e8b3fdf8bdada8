#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# One step for a release: installs what building the packages needs, builds
# each preset with tests and benchmarks off in build/package-<preset>, and
# gathers in build/release the packages, their debug symbols, RELEASE-NOTES.md
# (also inside every package) and SHA256SUMS. The bytes follow the commit
# alone: any folder, any time, the same packages.
# Usage: scripts/package.sh [-j N] [--out DIR] [--sign CERT.pfx
#          [--sign-password-file F] [--timestamp URL]] [preset...]
#          (default: windows-x86 windows-x64 linux; DIR: build/release)
# -j N limits the build's jobs (else CMAKE_BUILD_PARALLEL_LEVEL, else all
# cores). --sign signs every .dll and .exe of the zips with Authenticode; the
# certificate's password comes from the file, else from VORN_SIGN_PASSWORD.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() { sed -n '7,13s/^# \{0,1\}//p' "$0"; }

presets=() sign="" password_file="" timestamp="" release="$PWD/build/release"
while [ $# -gt 0 ]; do
  case "$1" in
    -j) export CMAKE_BUILD_PARALLEL_LEVEL="$2"; shift 2 ;;
    -j*) export CMAKE_BUILD_PARALLEL_LEVEL="${1#-j}"; shift ;;
    --out) release=$(realpath -m "$2"); shift 2 ;;
    --sign) sign=$(realpath "$2"); shift 2 ;;
    --sign-password-file) password_file=$(realpath "$2"); shift 2 ;;
    --timestamp) timestamp="$2"; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *) presets+=("$1"); shift ;;
  esac
done
[ ${#presets[@]} -gt 0 ] || presets=(windows-x86 windows-x64 linux)
bash scripts/setup.sh --package

# Every time in the release is the commit's, and nothing else of the
# machine or the moment reaches the bytes.
SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
# shellcheck source=scripts/release-archive.sh
source scripts/release-archive.sh
# shellcheck source=scripts/release-images.sh
source scripts/release-images.sh

version=$(sed -n 's/^project(VornManage VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
arch=$(dpkg --print-architecture)
stage="$release-stage"
# Only a folder this script made is emptied.
if [ -n "$(ls -A "$release" 2>/dev/null)" ] && [ ! -e "$release/SHA256SUMS" ]; then
  echo "package: $release holds files other than a release" >&2; exit 2
fi
rm -rf "$release" "$stage"
mkdir -p "$release" "$stage"
trap 'rm -rf "$stage"' EXIT
if [ -n "$sign" ]; then
  (umask 077 && if [ -n "$password_file" ]; then cat "$password_file"; else
    printf '%s' "${VORN_SIGN_PASSWORD:?--sign needs --sign-password-file or VORN_SIGN_PASSWORD}"
  fi >"$stage/sign-password")
fi

# Each preset installed as its package lays it out: build/release-stage/
# <system>/<top folder of the package>.
systems=()
for preset in "${presets[@]}"; do
  case "$preset" in
    windows-x86) system=win32 top="vornmanage-${version}-win32" prefix=. ;;
    windows-x64) system=win64 top="vornmanage-${version}-win64" prefix=. ;;
    linux) system=linux top="vornmanage_${version}_${arch}" prefix=usr ;;
    *) echo "package: no package for preset ${preset}" >&2; exit 2 ;;
  esac
  echo "== package ${preset}"
  build="build/package-${preset}"
  cmake --preset "${preset}" -B "$build" -DBUILD_TESTING=OFF \
    -DVORN_BUILD_BENCHMARKS=OFF -DVORN_WERROR=ON >/dev/null
  cmake --build "$build"
  DESTDIR="$stage/$system/$top" cmake --install "$build" --prefix "/$prefix" >/dev/null
  split_debug "$system" "$stage/$system/$top" "$stage/$system-dbg/$top"
  [ -z "$sign" ] || sign_images "$stage/$system/$top" "$sign" "$stage/sign-password" "$timestamp"
  systems+=("$system")
done

# The notes every package carries: what it was built from and the digest
# of each library, as a host's VornLibraryMatchesDigest takes it.
notes="$stage/RELEASE-NOTES.md"
{
  echo "# VornManage ${version}"
  echo
  echo "Built from commit $(git rev-parse HEAD) of $(date -u -d "@${SOURCE_DATE_EPOCH}" '+%Y-%m-%d %H:%M:%S UTC');"
  echo "\`scripts/package.sh\` from that commit gives these bytes again."
  [ -z "$sign" ] || echo "The Windows images are signed with Authenticode."
  echo
  echo "The library in each package: pass its digest to"
  echo "\`VornLibraryMatchesDigest\` to accept only this build (\`vornkey digest\`"
  echo "prints it for an installed release; docs/host-guide.md)."
  echo
  echo "| package | library | SHA-256 |"
  echo "|---|---|---|"
  for system in "${systems[@]}"; do
    tree=$(echo "$stage/$system"/*)
    library=$(find "$tree" \( -name VornManage.dll -o -name 'libVornManage.so.*.*' \) -type f)
    case "$system" in
      linux) package="libvornmanage${version%%.*}_${version}_${arch}.deb, $(basename "$tree").tar.gz" ;;
      *) package="$(basename "$tree").zip" ;;
    esac
    echo "| ${package} | ${library#"$tree"/} | $(sha256sum "$library" | awk '{print $1}') |"
  done
} >"$notes"

for system in "${systems[@]}"; do
  tree=$(echo "$stage/$system"/*)
  top=$(basename "$tree")
  case "$system" in
    linux)
      cp "$notes" "$tree/usr/share/doc/vornmanage/"
      bash scripts/debian-packages.sh "$tree" "$release" "$notes"
      tar_tree "$stage/$system" "$top" "$release/$top.tar.gz"
      tar_tree "$stage/$system-dbg" "$top" "$release/$top-dbg.tar.gz"
      ;;
    *)
      cp "$notes" "$tree/"
      zip_tree "$stage/$system" "$top" "$release/$top.zip"
      zip_tree "$stage/$system-dbg" "$top" "$release/$top-dbg.zip"
      ;;
  esac
done

# Packages made by files of their own (the bindings' wheels and NuGet
# package): each hook is called with the release folder and the notes, and
# keeps to scripts/release-archive.sh.
for hook in scripts/package.d/*.sh; do
  [ -e "$hook" ] || continue
  echo "== package $(basename "$hook" .sh)"
  bash "$hook" "$release" "$notes"
done

{
  cat "$notes"
  echo
  echo "| package | SHA-256 |"
  echo "|---|---|"
  for package in "$release"/*; do
    [ "$(basename "$package")" != RELEASE-NOTES.md ] || continue
    echo "| $(basename "$package") | $(sha256sum "$package" | awk '{print $1}') |"
  done
} >"$release/RELEASE-NOTES.md"
(cd "$release" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' |
  sort | xargs sha256sum >SHA256SUMS)
cat "$release/RELEASE-NOTES.md"

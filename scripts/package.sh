#!/usr/bin/env bash
# One step for a release: installs what building the packages needs, builds
# each preset with tests and benchmarks off in build/package-<preset>, and
# gathers the packages and RELEASE-NOTES.md (the SHA-256 of each package and
# of the library inside it) in build/release.
# Usage: scripts/package.sh [preset...]  (default: windows-x86 windows-x64 linux)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --package

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows-x86 windows-x64 linux)
release="$PWD/build/release"
rm -rf "$release"
mkdir -p "$release"
for preset in "${presets[@]}"; do
  echo "== package ${preset}"
  build="build/package-${preset}"
  rm -rf "$build/packages"
  cmake --preset "${preset}" -B "$build" -DBUILD_TESTING=OFF \
    -DVORN_BUILD_BENCHMARKS=OFF -DVORN_WERROR=ON >/dev/null
  cmake --build "$build" --target package
  find "$build/packages" -maxdepth 1 -type f \
    \( -name '*.zip' -o -name '*.deb' -o -name '*.tar.gz' \) -exec cp {} "$release"/ \;
done
# The bindings' wheels and NuGet package, from the packages above.
/usr/bin/python3 scripts/package_bindings.py "$release" "$release"

# The library's digest as a host's VornLibraryMatchesDigest takes it, from
# the packed (stripped) file; the Linux tool prints it when it was built.
vornkey=build/package-linux/bin/vornkey
digest() {
  if [ -x "$vornkey" ]; then
    "$vornkey" digest "$1" | awk '/^sha256: / {print $2}'
  else
    sha256sum "$1" | awk '{print $1}'
  fi
}
version=$(sed -n 's/^project(VornManage VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "# VornManage ${version}"
  echo
  echo "| package | SHA-256 |"
  echo "|---|---|"
  for package in "$release"/*.zip "$release"/*.deb "$release"/*.tar.gz "$release"/*.whl "$release"/*.nupkg; do
    [ -e "$package" ] || continue
    echo "| $(basename "$package") | $(sha256sum "$package" | awk '{print $1}') |"
  done
  echo
  echo "The library in each package: pass its digest to"
  echo "\`VornLibraryMatchesDigest\` to accept only this build (\`vornkey digest\`"
  echo "prints it for an installed release; docs/host-guide.md)."
  echo
  echo "| package | library | SHA-256 |"
  echo "|---|---|---|"
  for package in "$release"/*.zip "$release"/*.deb; do
    [ -e "$package" ] || continue
    unpacked="$work/$(basename "$package")"
    mkdir -p "$unpacked"
    case "$package" in
      *.zip) (cd "$unpacked" && cmake -E tar xf "$package") ;;
      *.deb) dpkg-deb -x "$package" "$unpacked" ;;
    esac
    library=$(find "$unpacked" \( -name VornManage.dll -o -name 'libVornManage.so.*.*' \) -type f)
    echo "| $(basename "$package") | ${library#"$unpacked"/} | $(digest "$library") |"
  done
} > "$work/RELEASE-NOTES.md"
mv "$work/RELEASE-NOTES.md" "$release/"
cat "$release/RELEASE-NOTES.md"

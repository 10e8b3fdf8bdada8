#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what a fresh Debian 12 machine lacks for building and testing;
# with --package, only what building the packages needs (scripts/package.sh).
# Idempotent; runs as root or through sudo.
set -euo pipefail

# The compilers of the release's images, the MSVC import library's and kit's
# tools, what computes the .debs' dependencies, packs and signs.
package_only=(
  cmake ninja-build g++ binutils
  g++-mingw-w64-i686-win32 binutils-mingw-w64-i686
  gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
  llvm dpkg-dev file zip osslsigncode
  python3
)

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format googletest pkg-config
  libssl-dev locales
  g++-mingw-w64-i686-win32 g++-mingw-w64-i686-posix binutils-mingw-w64-i686
  gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64
  wine wine32:i386 wine64
  zip unzip
  llvm lld dpkg-dev file
  lintian osslsigncode openssl gdb
  mono-mcs mono-runtime python3 python3-pytest python3-pip python3-setuptools python3-wheel
  python3-venv
  softhsm2 p11-kit libp11-kit-dev opensc
)

if [ "${1:-}" = "--package" ]; then
  packages=("${package_only[@]}")
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${1:-}" != "--package" ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
  missing+=(wine32:i386)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

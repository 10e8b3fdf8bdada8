#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_cxx_driver.sh BUILD EXAMPLES CXX WINE_RUN PREFIX: installs the build
# into an empty folder, builds the guide's C++ driver there with the guide's
# own build line and certifies it with the installed vornkey: every load and
# unload gives back what the static C++ runtime made. On x86, where that
# runtime keeps a semaphore per load, the same driver on the C kit must fail
# the unload point, and certify must name the C++ kit.
set -euo pipefail
build="$1" examples="$2" cxx="$3" wine_run="$4" prefix="$5"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/kit" >/dev/null
case "$("$cxx" -dumpmachine)" in
  x86_64-*) width=win64 ;;
  *) width=win32 ;;
esac
cp "$examples/key_cxx_example.cpp" "$work/kit/key_mine.cpp"
mkdir -p "$work/kit/vorndll"
certify() {
  (cd "$work/kit" && "$wine_run" "$prefix" ./vornkey.exe certify vorndll/key_mine.dll \
    --cycles 200 | tr -d '\r')
}

(cd "$work/kit" && sh "$examples/build_cxx_driver_$width.sh")
out=$(certify) || { echo "$out"; echo "the guide's C++ driver fails certify"; exit 1; }
echo "$out"
grep -q '^unload: pass: ' <<<"$out" || { echo "the guide's C++ driver leaks per load"; exit 1; }

if [ "$width" = win32 ]; then
  sed 's/-lvorn_cxx_driver_kit/-lvorn_driver_kit/' "$examples/build_cxx_driver_$width.sh" \
    >"$work/c_kit.sh"
  (cd "$work/kit" && sh "$work/c_kit.sh")
  out=$(certify) && { echo "$out"; echo "the C kit's C++ driver passes certify"; exit 1; }
  echo "$out"
  grep -q '^unload: fail: open handles grow .*link vorn_cxx_driver_kit instead' <<<"$out" ||
    { echo "certify does not name the runtime's semaphores"; exit 1; }
fi
echo "C++ driver ok"

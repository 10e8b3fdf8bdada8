#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The demo: builds the library, the software key and vornkey, lays out a
# folder as a user would, and walks through every call under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset windows-x86 >/dev/null
cmake --build --preset windows-x86 --target VornManage vornkey key_soft

build="$PWD/build/windows-x86"
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo/vorndll"
cp "$build/bin/VornManage.dll" "$build/bin/vornkey.exe" "$demo/"
cp "$build/bin/vorndll/key_soft.dll" "$demo/vorndll/"

export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
scripts/wine-server.sh start "$WINEPREFIX"
holder_input="$build/demo-holder"
rm -f "$holder_input"
mkfifo "$holder_input"
finish() {
  exec 3>&- 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$holder_input"
  scripts/wine-server.sh stop "$WINEPREFIX"
}
trap finish EXIT

vornkey() {
  printf '\n$ vornkey %s\n' "$*"
  (cd "$demo" && wine ./vornkey.exe "$@" | tr -d '\r') || true
}

echo "Demo folder: $demo"
echo "  VornManage.dll, vornkey.exe, vorndll/key_soft.dll (a software key)"
# The cache lives while some process has the library loaded: keep one.
(cd "$demo" && wine ./vornkey.exe hold <"$holder_input" | tr -d '\r') &
exec 3>"$holder_input"
sleep 1

vornkey drivers
vornkey id
vornkey check
vornkey read 0 32
echo
echo "# The driver folder goes away; the same read is served from the shared cache:"
mv "$demo/vorndll" "$demo/vorndll.off"
vornkey read 0 32
mv "$demo/vorndll.off" "$demo/vorndll"
vornkey write 0 0 48656c6c6f2c2064656d6f21
echo
echo "# A write does not refresh the cache: the old bytes until a reset."
vornkey read 0 32
vornkey reset
vornkey read 0 32
vornkey support 1234
echo
echo "# A request that fails, and the library's text for it:"
vornkey read 9 16
echo
echo "State of the software key: $demo/vorndll/key_soft.state"

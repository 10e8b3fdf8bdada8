#!/usr/bin/env bash
# check_windows_zip.sh BUILD TINY_HOST_C SCRIPTS VERSION: packs the zip,
# unpacks it into an empty folder, runs vornkey there against key_soft, and
# builds and runs a host against the installed header and import library.
set -euo pipefail
build="$1" host_c="$2" scripts="$3" version="$4"
run() { "$scripts/wine-run.sh" "$VORN_WINEPREFIX" "$@" | tr -d '\r'; }

(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/packages/vornmanage-*-win32.zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
root=$(echo "$work"/vornmanage-*-win32)

for f in VornManage.dll vornkey.exe vorndll/key_soft.dll include/vornmanage.h \
         include/vorn_driver.h lib/VornManage.def lib/libVornManage.dll.a \
         lib/VornManage.lib lib/libvorn_driver_kit.a docs/README.md; do
  [ -e "$root/$f" ] || { echo "missing from the zip: $f"; exit 1; }
done

out=$(cd "$root" && run ./vornkey.exe id)
echo "$out"
grep -q '^id: 564f524e 4b455931' <<<"$out" || { echo "vornkey id did not serve"; exit 1; }

i686-w64-mingw32-gcc-win32 -Wall -Werror -I"$root/include" "$host_c" \
  "$root/lib/libVornManage.dll.a" -o "$root/tiny_host.exe"
out=$(cd "$root" && run ./tiny_host.exe)
echo "$out"
grep -q '^size query: 1$' <<<"$out" || { echo "tiny host failed"; exit 1; }

# Nothing in the zip may need a DLL that Windows does not ship.
for image in "$root"/*.dll "$root"/*.exe "$root"/vorndll/*.dll; do
  for dll in $(i686-w64-mingw32-objdump -p "$image" | awk '/DLL Name:/ {print $3}'); do
    case "${dll,,}" in
      kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
      *) [ "$(basename "$image")" = tiny_host.exe ] && [ "$dll" = VornManage.dll ] && continue
         echo "$(basename "$image") needs $dll"; exit 1 ;;
    esac
  done
done
# An integrator tells the release from the file's properties.
for image in VornManage.dll vornkey.exe vorndll/key_soft.dll; do
  strings -el "$root/$image" | grep -qx "$version" ||
    { echo "$image carries no version resource $version"; exit 1; }
done
echo "zip ok"

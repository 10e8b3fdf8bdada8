#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_windows_zip.sh BUILD TINY_HOST_C SCRIPTS VERSION: packs the zip,
# unpacks it into an empty folder, runs vornkey there against key_soft, and
# builds and runs hosts against the installed headers and import libraries:
# with MinGW, with its CMake package (drivers too), and with clang and
# lld-link as an MSVC-style toolchain.
set -euo pipefail
build="$1" host_c="$2" scripts="$3" version="$4"
system="${VORN_ZIP_SYSTEM:-win32}" mingw="${VORN_MINGW_PREFIX:-i686-w64-mingw32}"
case "$system" in
  win64) format=pei-x86-64 msvc_target=x86_64-pc-windows-msvc dlltool_machine=i386:x86-64 ;;
  *) format=pei-i386 msvc_target=i686-pc-windows-msvc dlltool_machine=i386 ;;
esac
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$scripts/.." && pwd)
run() { "$scripts/wine-run.sh" "$VORN_WINEPREFIX" "$@" | tr -d '\r'; }

(cd "$build" && cpack -G ZIP >/dev/null)
zip=$(ls "$build"/packages/vornmanage-*-"$system".zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
root=$(echo "$work"/vornmanage-*-"$system")

for f in VornManage.dll vornkey.exe vornkey_baseline.dll vorndll/key_soft.dll include/vornmanage.h \
         include/vorn_driver.h lib/VornManage.def lib/libVornManage.dll.a \
         lib/VornManage.lib lib/libvorn_driver_kit.a lib/libvorn_cxx_driver_kit.a lib/vorn_driver_kit.lib \
         include/vorn_host_kit.h \
         lib/libvorn_host_kit.a lib/vorn_host_kit.lib docs/README.md docs/host-guide.md docs/driver-guide.md \
         docs/reference.md docs/vornkey.md docs/key_soft.md docs/examples/host_example.c \
         docs/examples/key_example.c docs/examples/host_check.c VornHostKit.dll \
         bindings/dotnet/VornManage.cs bindings/python/pyproject.toml \
         bindings/python/vornmanage/__init__.py; do
  [ -e "$root/$f" ] || { echo "missing from the zip: $f"; exit 1; }
done

# A release names no path of the machine that built it.
if grep -rlF "$source_tree" "$root"; then
  echo "the files above name the build machine's $source_tree"; exit 1
fi

# The key's id stays out of the log: only whether it served is told.
out=$(cd "$root" && run ./vornkey.exe id)
grep -q '^id: 564f524e 4b455931' <<<"$out" || { echo "vornkey id did not serve"; exit 1; }

# The shipped software key keeps the whole driver contract; its time is a
# figure, shown but not judged here.
out=$(cd "$root" && run ./vornkey.exe certify vorndll/key_soft.dll --cycles 200) ||
  { echo "certify of key_soft failed: $out"; exit 1; }
echo "$out"
[ "$(grep -cE '^(image|exports|challenge|text|unload): pass: ' <<<"$out")" = 5 ] ||
  { echo "key_soft does not pass every point"; exit 1; }
grep -q '^  figures: cycle_ms ' <<<"$out" ||
  { echo "certify found no plain module to time against"; exit 1; }

"$mingw-gcc-win32" -Wall -Werror -I"$root/include" "$host_c" \
  "$root/lib/libVornManage.dll.a" -o "$root/tiny_host.exe"
out=$(cd "$root" && run ./tiny_host.exe)
echo "$out"
grep -q '^size query: 1$' <<<"$out" || { echo "tiny host failed"; exit 1; }

# The host guide's CMake file, as the zip holds it, with MinGW and Ninja.
cp -r "$root/docs/examples/windows_cmake" "$work/consumer"
cp "$host_c" "$work/consumer/host.c"
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja \
  -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$mingw-gcc-win32" \
  -DVORN_ROOT="$root" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
cp "$work/consumer/build/host.exe" "$root/cmake_host.exe"
out=$(cd "$root" && run ./cmake_host.exe)
grep -q '^size query: 1$' <<<"$out" || { echo "the guide's CMake host failed: $out"; exit 1; }

# The host guide's authenticity check, built from the zip alone with the C
# compiler.
"$mingw-gcc-win32" -Wall -Werror -I"$root/include" \
  -c "$root/docs/examples/host_check.c" -o "$work/host_check.o"
"$mingw-gcc-win32" "$work/host_check.o" \
  -L"$root/lib" -lvorn_host_kit -o "$root/host_check.exe"
out=$(cd "$root" && run ./host_check.exe)
echo "$out"
grep -qx 'genuine library' <<<"$out" || { echo "the host kit did not recognise the library"; exit 1; }
# Pinned to the zip's own library, and to no other file.
digest=$(sha256sum "$root/VornManage.dll" | awk '{print $1}')
out=$(cd "$root" && run ./host_check.exe "$digest")
grep -qx 'genuine library' <<<"$out" || { echo "the host kit refused the zip's own digest"; exit 1; }
out=$(cd "$root" && run ./host_check.exe "$(tr 0-9a-f 1-9a-f0 <<<"$digest")" || true)
grep -q '^not the build' <<<"$out" || { echo "the host kit took another digest: $out"; exit 1; }
out=$(cd "$root" && run ./vornkey.exe digest)
grep -q "^sha256: $digest " <<<"$out" || { echo "vornkey digest printed another digest"; exit 1; }

# A host, the authenticity check and drivers in C and C++ from the zip's
# CMake targets, as the guides give them, with the zip's own MinGW.
consumer="$work/package_consumer"
mkdir -p "$consumer"
cp "$host_c" "$consumer/tiny_host.c"
cp "$root/docs/examples/"{host_check.c,key_example.c} "$consumer/"
cat > "$consumer/key_cxx_example.cpp" <<'CXX'
#include <string>

#include "vorn_driver.h"

extern "C" VORN_DRIVER_EXPORT int VORN_DRIVER_CALL HardDllSupport(
    int challenge, char* answer, int* answerSize) {
  return VornAnswerChallenge(challenge, answer, answerSize);
}
extern "C" VORN_DRIVER_EXPORT int VORN_DRIVER_CALL CheckHardKey(vorn_driver_value) {
  return std::string("key").size() == 3 ? 0 : 1;
}
CXX
cat > "$consumer/toolchain.cmake" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER $mingw-gcc-win32)
set(CMAKE_CXX_COMPILER $mingw-g++-win32)
TOOLCHAIN
cat > "$consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer C CXX)
find_package(VornManage REQUIRED)
add_executable(host_cmake tiny_host.c)
target_link_libraries(host_cmake PRIVATE VornManage::VornManage)
add_executable(host_check host_check.c)
target_link_libraries(host_check PRIVATE VornManage::host_kit)
add_library(key_example MODULE key_example.c)
target_link_libraries(key_example PRIVATE VornManage::driver_kit)
add_library(key_cxx_example MODULE key_cxx_example.cpp)
target_link_libraries(key_cxx_example PRIVATE VornManage::cxx_driver_kit)
# The C++ runtime inside, so the driver needs no DLL beside it.
target_link_options(key_cxx_example PRIVATE -static)
set_target_properties(key_example key_cxx_example PROPERTIES PREFIX "")
CMAKE
cmake -S "$consumer" -B "$consumer/build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$consumer/toolchain.cmake" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$consumer/build" >/dev/null
drivers="$work/drivers"
mkdir -p "$drivers/vorndll"
cp "$root/VornManage.dll" "$root/vornkey.exe" "$consumer/build/"{host_cmake,host_check}.exe "$drivers/"
cp "$consumer/build/"key_{,cxx_}example.dll "$drivers/vorndll/"
# Modules in C on the kits link with the C compiler: no C++ runtime DLL.
for module in host_check.exe vorndll/key_example.dll; do
  needs=$("$mingw-objdump" -p "$drivers/$module" | awk '/DLL Name:/ {print $3}' |
    grep -viE '^(kernel32|msvcrt)\.dll$' || true)
  [ -z "$needs" ] || { echo "$module from the CMake targets needs $needs"; exit 1; }
done
out=$(cd "$drivers" && run ./host_cmake.exe)
grep -q '^size query: 1$' <<<"$out" || { echo "the CMake host failed: $out"; exit 1; }
out=$(cd "$drivers" && run ./host_check.exe)
grep -qx 'genuine library' <<<"$out" || { echo "the CMake host kit did not recognise the library"; exit 1; }
report=$(cd "$drivers" && run ./vornkey.exe drivers)
passed=$(grep -c '^  challenge: passed$' <<<"$report" || true)
[ "$passed" = 2 ] || { echo "drivers built from the zip's kits:"; echo "$report"; exit 1; }

# MSVC's linker defaults to /safeseh on x86, and so does lld-link.
clang --target="$msvc_target" -ffreestanding -fno-stack-protector \
  -Wall -Werror -I"$root/include" -c "$here/freestanding_host.c" -o "$work/msvc_host.obj"
if [ "$system" = win64 ]; then
  # x64 names carry no stdcall argument size.
  sed 's/@[0-9]*$//' "$here/kernel32.def" >"$work/kernel32.def"
  llvm-dlltool -m "$dlltool_machine" -d "$work/kernel32.def" -l "$work/kernel32.lib"
else
  llvm-dlltool -m "$dlltool_machine" -k -d "$here/kernel32.def" -l "$work/kernel32.lib"
fi
llvm-dlltool -m "$dlltool_machine" -d "$here/msvcrt.def" -l "$work/msvcrt.lib"
lld-link /nologo /entry:HostEntry /subsystem:console "$work/msvc_host.obj" \
  "$root/lib/VornManage.lib" "$root/lib/vorn_host_kit.lib" "$work/kernel32.lib" \
  "$work/msvcrt.lib" /out:"$root/msvc_host.exe"
out=$(cd "$root" && run ./msvc_host.exe)
echo "$out"
grep -qx 'msvc-style host: ok' <<<"$out" || { echo "msvc-style host failed"; exit 1; }
grep -qx 'msvc-style host: genuine library' <<<"$out" ||
  { echo "the MSVC-style host kit did not recognise the library"; exit 1; }
# A driver in C on the zip's vorn_driver_kit.lib, linked as the guide's
# MSVC line links it, keeps every point of the contract.
clang --target="$msvc_target" -ffreestanding -fno-stack-protector \
  -Wall -Werror -I"$root/include" -c "$here/freestanding_driver.c" -o "$work/msvc_driver.obj"
mkdir -p "$work/msvc/vorndll"
lld-link /nologo /dll /noentry "$work/msvc_driver.obj" "$root/lib/vorn_driver_kit.lib" \
  "$work/kernel32.lib" "$work/msvcrt.lib" /out:"$work/msvc/vorndll/key_msvc.dll"
out=$(cd "$root" && run ./vornkey.exe certify "$work/msvc/vorndll/key_msvc.dll" --cycles 50) ||
  { echo "certify of the MSVC-style driver failed: $out"; exit 1; }
echo "$out"
[ "$(grep -cE '^(image|exports|challenge|text|unload): pass: ' <<<"$out")" = 5 ] ||
  { echo "the MSVC-style driver does not pass every point: $out"; exit 1; }

# Nothing in the zip may need a DLL that Windows does not ship.
for image in "$root"/*.dll "$root"/*.exe "$root"/vorndll/*.dll; do
  # Every image for the zip's own machine: a host loads only its own width.
  "$mingw-objdump" -f "$image" | grep -q "file format $format\$" ||
    { echo "$(basename "$image") is not $format"; exit 1; }
  for dll in $("$mingw-objdump" -p "$image" | awk '/DLL Name:/ {print $3}'); do
    case "${dll,,}" in
      kernel32.dll|msvcrt.dll|user32.dll|advapi32.dll) ;;
      *) [[ "$(basename "$image")" == *_host.exe ]] && [ "$dll" = VornManage.dll ] && continue
         echo "$(basename "$image") needs $dll"; exit 1 ;;
    esac
  done
done
# The libraries a host or driver links, for the same machine.
# Short import members read as pei-, objects as pe-.
machine="${format#pei-}"
for library in lib/VornManage.lib lib/libVornManage.dll.a lib/libvorn_driver_kit.a \
    lib/libvorn_cxx_driver_kit.a lib/libvorn_host_kit.a lib/vorn_host_kit.lib lib/vorn_driver_kit.lib; do
  formats=$("$mingw-objdump" -f "$root/$library" | awk '/file format/ {print $NF}' | sort -u)
  foreign=$(grep -vxE "pei?-$machine" <<<"$formats" || true)
  [ -n "$formats" ] && [ -z "$foreign" ] ||
    { echo "$library holds objects of ${foreign:-none}, expected pe-$machine"; exit 1; }
done
# An integrator tells the release from the file's properties.
for image in VornManage.dll VornHostKit.dll vornkey.exe vorndll/key_soft.dll; do
  strings -el "$root/$image" | grep -qx "$version" ||
    { echo "$image carries no version resource $version"; exit 1; }
done
echo "zip ok"

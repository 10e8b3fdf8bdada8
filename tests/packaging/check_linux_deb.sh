#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_linux_deb.sh BUILD TINY_HOST_C GENERATOR MAKE_PROGRAM C_COMPILER:
# packs the .tar.gz and the .debs, unpacks the .debs into an empty root, and builds
# hosts and drivers there with pkg-config, with find_package and with the
# kits, using
# the generator and compiler of the build under test (a fresh machine has no
# other); then installs it with dpkg into an empty root, uses it as root and
# as a user who may not write there, and removes and purges it.
set -euo pipefail
build="$1" host_c="$2" generator="$3" make_program="$4" cc="$5"

here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G TGZ >/dev/null)
[ -n "$(ls "$build"/packages/vornmanage_*.tar.gz)" ] || { echo "no .tar.gz"; exit 1; }
# The .debs as scripts/package.sh makes them, from the installed tree.
DESTDIR="$work/tree" cmake --install "$build" --prefix /usr >/dev/null
bash "$source_tree/scripts/debian-packages.sh" "$work/tree" "$work/debs"
lib_deb=$(ls "$work"/debs/libvornmanage1_*.deb)
debs=("$work"/debs/*.deb)

depends=$(dpkg-deb -f "$lib_deb" Depends)
echo "Depends: $depends"
for needed in libc6 libstdc++6 libgcc-s1; do
  tr ',' '\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$needed" ||
    { echo "Depends lacks $needed"; exit 1; }
done
dpkg-deb -f "$work"/debs/python3-vornmanage_*.deb Depends | grep -q '^python3' ||
  { echo "python3-vornmanage does not depend on python3"; exit 1; }
# The loader cache follows the package through libc-bin's ldconfig trigger,
# on removal too; packages that link the libraries find them through shlibs.
dpkg-deb -e "$lib_deb" "$work/control"
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" ||
  { echo "no ldconfig trigger in the .deb"; exit 1; }
for soname in libVornManage libVornHostKit; do
  grep -qx "$soname 1 libvornmanage1 (>= [0-9.]*)" "$work/control/shlibs" ||
    { echo "no shlibs entry for $soname.so.1"; exit 1; }
done
if grep -l ldconfig "$work/control"/p*; then echo "a maintainer script calls ldconfig"; exit 1; fi
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
usr="$work/root/usr"
if grep -rlF "$source_tree" "$work/root"; then
  echo "the files above name the build machine's $source_tree"; exit 1
fi

lib=$(find "$usr" -name 'libVornManage.so.*' -type f | head -n1)
libdir=$(dirname "$lib")
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ -e "$libdir/$soname" ] || { echo "no $soname in the package"; exit 1; }
[ -e "$libdir/vorndll/key_soft.so" ] || { echo "no key_soft.so in the driver folder"; exit 1; }
[ -x "$usr/bin/vornkey" ] || { echo "no vornkey"; exit 1; }
[ -e "$libdir/vornmanage/vornkey_baseline.so" ] || { echo "no vornkey_baseline.so"; exit 1; }

# The host guide's own pkg-config line and CMake file, as the package holds
# them, with the generator and compiler of the build under test.
doc="$usr/share/doc/libvornmanage-dev"
pc_dir=$(dirname "$(find "$usr" -name vornmanage.pc)")
mkdir -p "$work/pc" && cp "$host_c" "$work/pc/host.c"
(cd "$work/pc" && PKG_CONFIG_PATH="$pc_dir" sh "$doc/examples/pkg_config_build.sh")
LD_LIBRARY_PATH="$libdir" "$work/pc/host"

# A host, the authenticity check and drivers in C and C++, each from the
# package's CMake targets, as the guides give them.
mkdir -p "$work/consumer"
cp "$host_c" "$work/consumer/tiny_host.c"
cp "$doc/examples/"{host_check.c,key_example.c} "$work/consumer/"
cat > "$work/consumer/key_cxx_example.cpp" <<'CXX'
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
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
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
target_compile_options(key_cxx_example PRIVATE -fno-gnu-unique)
set_target_properties(key_example key_cxx_example PROPERTIES PREFIX "")
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -G "$generator" \
  -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/consumer/build/host_cmake"
# Modules in C on the kits link with the C compiler, no C++ runtime.
for module in host_check key_example.so; do
  if objdump -p "$work/consumer/build/$module" | grep -q 'NEEDED.*libstdc++'; then
    echo "$module from the CMake targets needs libstdc++"; exit 1
  fi
done
out=$(LD_LIBRARY_PATH="$libdir" "$work/consumer/build/host_check")
grep -qx 'genuine library' <<<"$out" || { echo "the CMake host kit did not recognise the library"; exit 1; }
# The kits through pkg-config too.
"$cc" -Wall -Werror -shared -fPIC "$work/consumer/key_example.c" \
  $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs vorn_driver_kit) -o "$work/key_pc.so"
"$cc" -Wall -Werror "$work/consumer/host_check.c" \
  $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs vorn_host_kit) -o "$work/host_check_pc"
out=$(LD_LIBRARY_PATH="$libdir" "$work/host_check_pc")
grep -qx 'genuine library' <<<"$out" || { echo "the pkg-config host kit did not recognise the library"; exit 1; }
# Each driver beside the package's library passes the challenge.
drivers="$work/drivers"
mkdir -p "$drivers/vorndll"
cp "$lib" "$drivers/libVornManage.so"
cp "$work/consumer/build/"key_{,cxx_}example.so "$work/key_pc.so" "$drivers/vorndll/"
report=$("$usr/bin/vornkey" --dll "$drivers/libVornManage.so" drivers)
passed=$(grep -c '^  challenge: passed$' <<<"$report" || true)
[ "$passed" = 3 ] || { echo "drivers built from the package's kits:"; echo "$report"; exit 1; }

# The host guide's own CMake file for Linux, as the package holds it.
cp -r "$doc/examples/linux_cmake" "$work/guide_cmake"
cp "$host_c" "$work/guide_cmake/host.c"
cmake -S "$work/guide_cmake" -B "$work/guide_cmake/build" -G "$generator" \
  -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$work/guide_cmake/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/guide_cmake/build/host"

for f in README.md host-guide.md driver-guide.md reference.md vornkey.md key_soft.md \
         examples/host_example.c examples/key_example.c examples/host_check.c; do
  [ -e "$doc/$f" ] || { echo "missing from the package: $f"; exit 1; }
done
[ -e "$usr/include/vorn_host_kit.h" ] || { echo "no vorn_host_kit.h"; exit 1; }
kit=$(find "$usr" -name libvorn_host_kit.a)
[ -n "$kit" ] || { echo "no libvorn_host_kit.a"; exit 1; }
for a in libvorn_driver_kit.a libvorn_cxx_driver_kit.a; do
  [ -e "$(dirname "$kit")/$a" ] || { echo "no $a beside the host kit"; exit 1; }
done

# The host guide's authenticity check, built from the package alone with
# the C compiler.
"$cc" -Wall -Werror -I"$usr/include" -c "$doc/examples/host_check.c" -o "$work/host_check.o"
"$cc" "$work/host_check.o" -L"$(dirname "$kit")" -lvorn_host_kit -o "$work/host_check"
out=$(LD_LIBRARY_PATH="$libdir" "$work/host_check")
echo "$out"
grep -qx 'genuine library' <<<"$out" || { echo "the host kit did not recognise the library"; exit 1; }
# Loaded through the soname's links, pinned to the file they lead to.
digest=$(sha256sum "$lib" | awk '{print $1}')
out=$(LD_LIBRARY_PATH="$libdir" "$work/host_check" "$digest")
grep -qx 'genuine library' <<<"$out" || { echo "the host kit refused the package's own digest"; exit 1; }
out=$(LD_LIBRARY_PATH="$libdir" "$work/host_check" "$(tr 0-9a-f 1-9a-f0 <<<"$digest")" || true)
grep -q '^not the build' <<<"$out" || { echo "the host kit took another digest: $out"; exit 1; }

# The Python package as Debian's python3 imports it, on the installed
# library and host kit found by their sonames.
py_dir="$usr/lib/python3/dist-packages"
[ -e "$py_dir/vornmanage/__init__.py" ] && [ -e "$py_dir/vornmanage/py.typed" ] ||
  { echo "no Python package vornmanage"; exit 1; }
[ -e "$libdir/libVornHostKit.so.1" ] || { echo "no libVornHostKit.so.1"; exit 1; }
[ -e "$doc/bindings/dotnet/VornManage.cs" ] || { echo "no C# binding"; exit 1; }
if [ -x /usr/bin/python3 ]; then
  out=$(LD_LIBRARY_PATH="$libdir" PYTHONPATH="$py_dir" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import vornmanage
key = vornmanage.Library()
print("python", key.key_id() == [0x564F524E, 0x4B455931], key.is_genuine(4711))')
  grep -qx 'python True True' <<<"$out" || { echo "the packaged Python binding failed: $out"; exit 1; }
fi

# The key's id stays out of the log: only whether it served is told.
out=$("$usr/bin/vornkey" id)
grep -q '^id: 564f524e 4b455931' <<<"$out" || { echo "vornkey found no library"; exit 1; }
# The shipped software key keeps the whole driver contract; certify finds
# its plain module where the package puts it.
out=$("$usr/bin/vornkey" certify "$libdir/vorndll/key_soft.so" --cycles 200) ||
  { echo "certify of key_soft failed: $out"; exit 1; }
echo "$out"
[ "$(grep -cE '^(image|exports|challenge|text|unload): pass: ' <<<"$out")" = 5 ] ||
  { echo "key_soft does not pass every point"; exit 1; }
grep -q '^  figures: cycle_ms ' <<<"$out" ||
  { echo "certify found no plain module to time against"; exit 1; }
out=$("$usr/bin/vornkey" digest)
grep -q "^sha256: $digest " <<<"$out" || { echo "vornkey digest printed another digest: $out"; exit 1; }
mkdir "$work/alone" && cp "$usr/bin/vornkey" "$work/alone/"
out=$("$work/alone/vornkey" check || true)
grep -q 'pass --dll PATH' <<<"$out" || { echo "vornkey alone did not ask for --dll: $out"; exit 1; }

# Installed by dpkg into an empty root; its scripts run against $DPKG_ROOT.
root="$work/installed"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
pkg() { dpkg --root="$root" --force-script-chrootless --force-depends \
          --force-not-root --log=/dev/null "$@" 2>&1; }
pkg -i "${debs[@]}" >/dev/null
ilib=$(dirname "$(find "$root/usr" -name "$soname")")
"$root/usr/bin/vornkey" id >/dev/null
[ -e "$ilib/tempfile.key" ] && [ -e "$ilib/vorndll/key_soft.state" ] ||
  { echo "root's use left no run-time files to remove"; exit 1; }

# A user who may not write beside the installed driver keeps a key of their
# own. Only root can play that user, and only where that user can reach the
# build tree (a chroot or home folder of mode 0700 stops it).
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
chmod 755 "$work"
if [ "$(id -u)" -eq 0 ] && as_nobody test -x "$root/usr/bin/vornkey" 2>/dev/null; then
  mkdir "$work/home" && chown nobody "$work/home"
  user_out=$(as_nobody env -u XDG_STATE_HOME HOME="$work/home" "$root/usr/bin/vornkey" id) ||
    { echo "a user's request failed:"; grep -v '^id:' <<<"$user_out"; exit 1; }
  grep -q '^id: 564f524e 4b455931' <<<"$user_out" || { echo "a user's key did not serve"; exit 1; }
  [ -e "$work/home/.local/state/vornmanage/key_soft.state" ] ||
    { echo "no state in the user's own folder"; exit 1; }
else
  echo "not tried as another user: not root, or nobody cannot reach the build tree"
fi

# Python's bytecode, made as a user's import makes it, goes with the package.
if [ -x /usr/bin/python3 ]; then
  env -u PYTHONDONTWRITEBYTECODE LD_LIBRARY_PATH="$ilib" \
    PYTHONPATH="$root/usr/lib/python3/dist-packages" /usr/bin/python3 -c 'import vornmanage'
  [ -d "$root/usr/lib/python3/dist-packages/vornmanage/__pycache__" ] ||
    { echo "the import wrote no bytecode to take away"; exit 1; }
fi
ipy="$root/usr/lib/python3/dist-packages/vornmanage"
out=$(pkg -r vornkey python3-vornmanage libvornmanage-dev libvornmanage1)
if grep -i 'not empty' <<<"$out"; then exit 1; fi
[ ! -e "$ipy" ] || { echo "dpkg -r left $ipy: $(ls -A "$ipy")"; exit 1; }
for left in "$ilib/tempfile.key" "$ilib/vorndll"; do
  [ ! -e "$left" ] || { echo "dpkg -r left $left"; exit 1; }
done
pkg -P vornkey python3-vornmanage libvornmanage-dev libvornmanage1 >/dev/null
left=$(cd "$root" && if [ -e usr ]; then find usr -mindepth 1 ! -type d -o -type d -empty; fi)
[ -z "$left" ] || { echo "purge left:"; echo "$left"; exit 1; }
echo "deb ok"

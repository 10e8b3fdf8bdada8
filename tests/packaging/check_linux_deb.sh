#!/usr/bin/env bash
# check_linux_deb.sh BUILD TINY_HOST_C: packs the .deb and .tar.gz, unpacks
# the .deb into an empty root, and builds a host there with pkg-config and
# with find_package.
set -euo pipefail
build="$1" host_c="$2"

(cd "$build" && cpack -G "DEB;TGZ" >/dev/null)
deb=$(ls "$build"/packages/vornmanage_*.deb)
ls "$build"/packages/vornmanage-*.tar.gz >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
usr="$work/root/usr"

lib=$(find "$usr" -name 'libVornManage.so.*' -type f | head -n1)
libdir=$(dirname "$lib")
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ -e "$libdir/$soname" ] || { echo "no $soname in the package"; exit 1; }
[ -e "$libdir/vorndll/key_soft.so" ] || { echo "no key_soft.so in the driver folder"; exit 1; }
[ -x "$usr/bin/vornkey" ] || { echo "no vornkey"; exit 1; }

pc_dir=$(dirname "$(find "$usr" -name vornmanage.pc)")
flags=$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs vornmanage)
gcc -Wall -Werror "$host_c" $flags -o "$work/host_pc"
LD_LIBRARY_PATH="$libdir" "$work/host_pc"

mkdir -p "$work/consumer"
cp "$host_c" "$work/consumer/tiny_host.c"
cat > "$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer C)
find_package(VornManage REQUIRED)
add_executable(host_cmake tiny_host.c)
target_link_libraries(host_cmake PRIVATE VornManage::VornManage)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/consumer/build/host_cmake"

out=$(LD_LIBRARY_PATH="$libdir" "$usr/bin/vornkey" --dll "$libdir/$soname" id)
echo "$out"
grep -q '^id: 564f524e 4b455931' <<<"$out" || { echo "vornkey id did not serve"; exit 1; }
echo "deb ok"

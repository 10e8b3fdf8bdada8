#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_c_driver.sh BUILD EXAMPLES CC LIBRARY HOST [WINE_RUN PREFIX]: installs
# the build into an empty folder, builds the guide's C driver there with the
# guide's own build line (the C compiler alone, the installed kit), checks
# that it carries no C++ runtime, and has the guide's host read it through
# the library.
set -euo pipefail
build="$1" examples="$2" cc="$3" library="$4" host="$5"
wine_run="${6:-}" prefix="${7:-}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/kit" >/dev/null
mkdir -p "$work/app/vorndll"

# The driver guide's own build line, in a folder laid out as the release's,
# with the guide's example driver as key_mine.c.
cp "$examples/key_example.c" "$work/kit/key_mine.c"
mkdir -p "$work/kit/vorndll"
if [ -n "$wine_run" ]; then
  # The binutils of the compiler's own machine, x86 or x64.
  tools=$("$cc" -dumpmachine)
  case "$tools" in
    x86_64-*) width=win64 ;;
    *) width=win32 ;;
  esac
  (cd "$work/kit" && sh "$examples/build_driver_$width.sh")
  driver="$work/app/vorndll/key_mine.dll"
  mv "$work/kit/vorndll/key_mine.dll" "$driver"
  imports=$("$tools-objdump" -p "$driver" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
  echo "imports: $imports"
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll|msvcrt.dll) ;;
      *) echo "the driver needs $dll"; exit 1 ;;
    esac
  done
  runtime=$("$tools-nm" "$driver" | grep -E '__cxa_|__gxx_personality|_ZSt|__gnu_cxx|_Unwind_Resume' || true)
else
  # As the .deb installs the kit, found by the compiler's own search.
  (cd "$work/kit" && C_INCLUDE_PATH="$work/kit/include" LIBRARY_PATH="$work/kit/lib" \
    sh "$examples/build_driver_linux.sh")
  driver="$work/app/vorndll/key_mine.so"
  mv "$work/kit/key_mine.so" "$driver"
  needed=$(objdump -p "$driver" | awk '/NEEDED/ {print $2}' | tr '\n' ' ')
  echo "needed: $needed"
  runtime=$(objdump -p "$driver" | awk '/NEEDED/ {print $2}' | grep -E 'libstdc\+\+|libgcc_s' || true)
  # __cxa_finalize is the C library's own.
  runtime+=$(nm -D --undefined-only "$driver" |
    grep -E '__cxa_(throw|allocate|begin_catch|guard|pure)|__gxx_personality|_ZSt|_ZN' || true)
fi
if [ -n "$runtime" ]; then
  echo "the driver carries the C++ runtime:"
  echo "$runtime"
  exit 1
fi

cp "$library" "$host" "$work/app/"
cd "$work/app"
if [ -n "$wine_run" ]; then
  out=$("$wine_run" "$prefix" "./$(basename "$host")" | tr -d '\r')
else
  out=$(LD_LIBRARY_PATH="$work/app" "./$(basename "$host")")
fi
# The host prints the key's id and file; they stay out of the log.
grep -q '^key id 12345678$' <<<"$out" || { echo "the C driver did not serve the id"; exit 1; }
grep -q '^file 0: hello from key_example$' <<<"$out" || { echo "the C driver did not serve file 0"; exit 1; }
echo "C driver ok"

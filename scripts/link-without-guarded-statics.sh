#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Link launcher of the library and of every C++ kit driver:
#   link-without-guarded-statics.sh SYMBOL LINK-COMMAND...
# links with the linker tracing SYMBOL (the runtime's guarded-static entry)
# and refuses the module, removing it, when any input but the C++ runtime's
# own archives references it. The runtime release at unload closes only
# what the runtime made while the module started; a guarded function-local
# static makes its mutex later, so each load of the module would leak it.
set -u
symbol="$1"
shift
output=""
previous=""
for argument in "$@"; do
  [ "$previous" = "-o" ] && output="$argument"
  previous="$argument"
done
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" "-Wl,--trace-symbol=${symbol}" >"$log" 2>&1
status=$?
grep -vE ": (reference to|definition of) ${symbol}\$" "$log" >&2
[ "$status" -eq 0 ] || exit "$status"
ours=$(grep -E ": reference to ${symbol}\$" "$log" | grep -vE '/lib(std|sup)c\+\+\.(a|so)' || true)
if [ -n "$ours" ]; then
  {
    echo "error: ${output:-the module} is refused: it references ${symbol}, so it holds"
    echo "a guarded function-local static. Its mutex is made after start-up, which"
    echo "the runtime release (src/platform/windows_runtime_release.cpp) does not"
    echo "close, so every load would leak it. Make the static a namespace-scope"
    echo "object or constant-initialised. Referenced from:"
    sed 's/^[^:]*ld[^:]*: /  /' <<<"$ours"
  } >&2
  rm -f "$output"
  exit 1
fi

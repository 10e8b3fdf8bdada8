#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# run_dotnet.sh TESTS_EXE LIBRARY HOST_KIT SOFT_KEY_OR_IMPOSTOR MODE: lays out
# a user's folder (the library, the host kit, vorndll/ with the software key;
# MODE impostor: an impostor under the library's name) and runs the C# tests
# under mono. MODE key and impostor find both by soname as installed ones;
# named: the folder is on no search path, VORNMANAGE_LIBRARY names the file;
# changed: a one-byte-changed copy; arguments: each bad-argument case in a
# mono of its own, as one that crashed would hide the next.
set -euo pipefail
tests="$1" library="$2" kit="$3" third="$4" mode="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vorndll"
cp "$kit" "$work/"
if [ "$mode" = impostor ]; then
  cp "$third" "$work/$(basename "$library")"
else
  cp "$library" "$work/"
  cp "$third" "$work/vorndll/"
fi
run() { env -u KEY_SOFT_STATE_DIR -u VORNMANAGE_LIBRARY LD_LIBRARY_PATH="$work" mono "$tests" "$@"; }
case "$mode" in
  key) run key "$work" ;;
  impostor) run impostor ;;
  changed) run changed "$work" ;;
  named)
    env -u KEY_SOFT_STATE_DIR -u LD_LIBRARY_PATH \
      VORNMANAGE_LIBRARY="$work/$(basename "$library")" mono "$tests" key "$work" ;;
  arguments)
    passed=0 failed=0
    while IFS= read -r name; do
      if out=$(run bad-argument "$name" 2>&1) && [[ "$out" == *"1 passed, 0 failed"* ]]; then
        passed=$((passed + 1))
        echo "ok   $name"
      else
        failed=$((failed + 1))
        echo "FAIL $name: ${out: -2000}"
      fi
    done < <(run bad-arguments)
    echo "$passed passed, $failed failed" ;;
  *) echo "unknown mode $mode"; exit 2 ;;
esac

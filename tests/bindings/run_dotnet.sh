#!/usr/bin/env bash
# run_dotnet.sh TESTS_EXE LIBRARY HOST_KIT SOFT_KEY_OR_IMPOSTOR MODE: lays out
# a user's folder (MODE key: the library, the host kit, vorndll/ with the
# software key; MODE impostor: an impostor under the library's name) and
# runs the C# tests under mono, finding both by soname as installed ones.
set -euo pipefail
tests="$1" library="$2" kit="$3" third="$4" mode="$5"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/vorndll"
cp "$kit" "$work/"
if [ "$mode" = key ]; then
  cp "$library" "$work/"
  cp "$third" "$work/vorndll/"
  set -- key "$work"
else
  cp "$third" "$work/$(basename "$library")"
  set -- impostor
fi
env -u KEY_SOFT_STATE_DIR LD_LIBRARY_PATH="$work" mono "$tests" "$@"

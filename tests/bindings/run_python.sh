#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# run_python.sh PYTHON SOURCE: installs the binding as pip does, offline,
# into an empty folder (from a copy, so no build files land in the source
# tree), then runs its tests against that install; with VORN_TEST_PRELOAD
# (a sanitizer's runtime) loaded first into each interpreter the tests run.
set -euo pipefail
python="$1" source="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$source" "$work/source"
rm -rf "$work/source/tests"
"$python" -m pip install --quiet --no-build-isolation --no-index --no-deps \
  --target "$work/site" "$work/source" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; echo "pip could not install the binding"; exit 1; }
[ -e "$work/site/vornmanage/py.typed" ] || { echo "the install lacks py.typed"; exit 1; }
cd "$source/tests"
if [ -n "${VORN_TEST_PRELOAD:-}" ]; then
  # python's own allocations are not the library's leaks.
  export LD_PRELOAD="$VORN_TEST_PRELOAD" ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
fi
PYTHONPATH="$work/site" PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -p no:cacheprovider -q .

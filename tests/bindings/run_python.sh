#!/usr/bin/env bash
# run_python.sh PYTHON SOURCE: installs the binding as pip does, offline,
# into an empty folder (from a copy, so no build files land in the source
# tree), then runs its tests against that install.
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
PYTHONPATH="$work/site" PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -p no:cacheprovider -q .

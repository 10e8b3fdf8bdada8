#!/usr/bin/env bash
# The test command: installs what is missing, then builds and tests every
# preset. Usage: scripts/test.sh [preset...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows-x86 windows-x86-custom windows-x64 linux linux-asan fuzz)
for preset in "${presets[@]}"; do
  echo "== ${preset}"
  cmake --preset "${preset}" -DVORN_WERROR=ON
  cmake --build --preset "${preset}"
  ctest --preset "${preset}"
done

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The test command: installs what is missing, then builds and tests every
# preset side by side (each has its own build folder and Wine prefix), and
# makes a release the way scripts/package.sh does, twice, and checks it
# ("package").
# Each writes build/logs/NAME.log; a failed one's log is shown whole.
# Fails when any fails. Usage: scripts/test.sh [preset...|package]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows-x86 windows-x86-custom windows-x64 linux linux-asan linux-tsan fuzz package)
cores=$(nproc)
# The presets build side by side: half the cores each keeps the machine busy
# without a compiler per core per preset.
build_jobs=$(( cores / 2 > 2 ? cores / 2 : 2 ))
logs=build/logs
mkdir -p "$logs"

# The Wine prefix is made while the preset builds; a prefix that cannot be
# made stops the preset before its first test.
run_preset() {
  local preset="$1" prefix="$PWD/build/$1/wineprefix" wine=""
  if [ "$preset" = package ]; then
    # Two releases side by side, here and in a second clone, must be equal.
    CMAKE_BUILD_PARALLEL_LEVEL="$build_jobs" bash tests/packaging/check_reproducible.sh &&
      bash tests/packaging/check_release.sh build/release . &&
      bash tests/packaging/check_signing.sh build/release
    return
  fi
  cmake --preset "$preset" -DVORN_WERROR=ON
  case "$preset" in
    windows*)
      bash scripts/wine-server.sh start "$prefix" &
      wine=$!
      ;;
  esac
  if ! cmake --build --preset "$preset" -j "$build_jobs"; then
    [ -z "$wine" ] || { wait "$wine" || true; bash scripts/wine-server.sh stop "$prefix"; }
    return 1
  fi
  if [ -n "$wine" ] && ! wait "$wine"; then
    echo "== ${preset}: no usable Wine prefix, no test run"
    return 1
  fi
  ctest --preset "$preset" -j "$cores"
}

declare -A presets_of
for preset in "${presets[@]}"; do
  run_preset "$preset" >"$logs/$preset.log" 2>&1 &
  presets_of[$!]=$preset
done

# Each preset is reported as it ends.
started=$SECONDS
failed=()
for _ in "${presets[@]}"; do
  status=0
  wait -n -p ended "${!presets_of[@]}" || status=$?
  preset=${presets_of[$ended]}
  unset "presets_of[$ended]"
  if [ "$status" -eq 0 ]; then
    summary=$(grep -E 'tests passed|tests failed' "$logs/$preset.log" | tail -n 1 || true)
    echo "== ${preset}: ok after $((SECONDS - started)) s; ${summary} (${logs}/${preset}.log)"
  else
    failed+=("$preset")
    echo "== ${preset}: FAILED after $((SECONDS - started)) s; its log, ${logs}/${preset}.log:"
    sed "s/^/${preset}| /" "$logs/$preset.log"
  fi
done
# One closing line over every preset's CTest summary.
read -r total failures < <(for preset in "${presets[@]}"; do cat "$logs/$preset.log"; done |
  awk '/tests failed out of/ {failed += $4; total += $NF} END {print total + 0, failed + 0}')
if [ ${#failed[@]} -gt 0 ]; then
  echo "== failed: ${failed[*]}"
  echo "tests: $((total - failures)) passed, ${failures} failed"
  exit 1
fi
echo "== all passed: ${presets[*]}"
echo "tests: $((total - failures)) passed, ${failures} failed"

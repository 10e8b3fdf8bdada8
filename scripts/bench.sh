#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The benchmarks: builds them for each preset in build/bench-<preset> and
# runs them with a fixed repetition count, the Windows DLL under Wine and the
# Linux library natively. Usage:
# scripts/bench.sh [windows-x86|windows-x64|linux ...]
# Every figure is a ratio to a floor measured in the same run; the tables
# are Markdown, as in docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(windows-x86 windows-x64 linux)
runs=(--repetitions=15 --pairs=151 --requests=10000)

echo "nproc: $(nproc)"
echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "wine: $(wine --version 2>/dev/null || echo none)"

prefix=""
stop_wine() {
  if [ -n "$prefix" ]; then scripts/wine-server.sh stop "$prefix"; fi
  prefix=""
}
trap stop_wine EXIT

for preset in "${presets[@]}"; do
  dir="build/bench-${preset}"
  echo "== ${preset}"
  cmake --preset "${preset}" -B "${dir}" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "${dir}" --target vorn_bench
  case "${preset}" in
    windows-*)
      prefix="$PWD/${dir}/wineprefix"
      scripts/wine-server.sh start "$prefix"
      scripts/wine-run.sh "$prefix" "${dir}/bin/vorn_bench.exe" "${runs[@]}" |
        tr -d '\r' | tee "${dir}/bench-results.md"
      stop_wine
      ;;
    *)
      "${dir}/bin/vorn_bench" "${runs[@]}" | tee "${dir}/bench-results.md"
      ;;
  esac
done

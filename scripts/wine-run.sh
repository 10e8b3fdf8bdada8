#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Test emulator: wine-run.sh PREFIX PROGRAM [ARGS...]
set -eu
export WINEPREFIX="$1"
shift
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
exec wine "$@"

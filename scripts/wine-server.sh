#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# start PREFIX: make the prefix if needed and keep one wineserver running,
# so each test process starts in milliseconds. A prefix that cannot be made
# whole is remade once from nothing; if that fails too, this says why and
# fails, and with it every test that needs Wine. stop PREFIX: end it.
set -eu
action="$1"
export WINEPREFIX
WINEPREFIX=$(realpath -m "$2")  # wine takes only an absolute one
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# Empty when the prefix is whole and wine runs a program in it.
# Wine's own services keep its output open, so it goes to a file, not a pipe.
prefix_fault() {
  local answer="$WINEPREFIX.answer"
  if ! timeout 300 wine cmd /c echo vorn-wine-ok </dev/null >"$answer" 2>&1; then
    echo "wine cmd failed: $(tail -n 3 "$answer" | tr -d '\r')"
  elif ! grep -q vorn-wine-ok "$answer"; then
    echo "wine cmd did not answer: $(tail -n 3 "$answer" | tr -d '\r')"
  elif [ ! -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ]; then
    echo "no drive_c/windows/system32/kernel32.dll in the prefix"
  fi
}

start_server() {
  mkdir -p "$WINEPREFIX"
  # The server outlives this script: keep it off our output pipes.
  wineserver -p </dev/null >/dev/null 2>&1 || true  # already running is fine
}

case "$action" in
  start)
    start_server
    fault=$(prefix_fault)
    if [ -n "$fault" ]; then
      echo "Wine prefix $WINEPREFIX is not usable ($fault): making it again"
      wineserver -k 2>/dev/null || true
      wineserver -w 2>/dev/null || true
      rm -rf "$WINEPREFIX"
      start_server
      fault=$(prefix_fault)
    fi
    if [ -n "$fault" ]; then
      echo "Wine prefix $WINEPREFIX cannot be made: $fault" >&2
      wineserver -k 2>/dev/null || true
      exit 1
    fi
    ;;
  stop)
    wineserver -k || true
    ;;
esac

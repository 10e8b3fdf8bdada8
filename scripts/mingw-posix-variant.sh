#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Compiler launcher: swaps the win32-threads MinGW driver for its
# posix-threads twin (test programs only).
set -eu
tool="$1"; shift
case "$tool" in
  *-g++-win32) exec "${tool%-win32}-posix" "$@" ;;
  *-gcc-win32) exec "${tool%-win32}-posix" "$@" ;;
  *) exec "$tool" "$@" ;;
esac

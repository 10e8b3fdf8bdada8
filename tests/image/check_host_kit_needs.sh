#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_host_kit_needs.sh NM KIT GUIDE: what the host kit's objects leave
# for the C runtime to define (neither their own symbols nor the Windows
# API's) is exactly the list the host guide gives an MSVC user.
set -euo pipefail
nm="$1" kit="$2" guide="$3"
defined=$("$nm" "$kit" | awk 'NF == 3 && $2 ~ /^[TDRBWV]$/ {print $3}' | sort -u)
# Compared without leading underscores (x86 adds one, and the C runtime
# spells some with one); the Windows API's names are CamelCase.
needed=$("$nm" "$kit" | awk 'NF == 2 && $1 == "U" {print $2}' | sort -u |
  comm -23 - <(echo "$defined") | sed -E 's/^__imp_//; s/@[0-9]+$//' |
  sed -E 's/^_+//' | grep -v '^[A-Z]' | sort -u)
listed=$(grep -m1 'of the C runtime,' "$guide" | sed 's/.*of the C runtime,//' | grep -o '`[^`]*`' | tr -d '`' |
  grep -vx kernel32 | sed -E 's/^_+//' | sort -u)
echo "needed: $(echo $needed)"
[ -n "$listed" ] || { echo "the guide lists no C runtime needs"; exit 1; }
[ "$needed" = "$listed" ] || { echo "the guide lists: $(echo $listed)"; exit 1; }

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The bindings' wheels and NuGet package, from the packages already made.
# Usage: bindings.sh RELEASE NOTES
set -euo pipefail
/usr/bin/python3 "$(dirname "$0")/../package_bindings.py" "$1" "$1" >/dev/null

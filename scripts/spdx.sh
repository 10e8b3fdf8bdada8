#!/usr/bin/env bash
# Gives every source file of the repository its licence line,
# "SPDX-License-Identifier: Apache-2.0", as a comment of the file's own
# language at its top (after a "#!" line). Idempotent: a file that has the
# line keeps it as it is.
# Usage: scripts/spdx.sh           add the line where it is missing
#        scripts/spdx.sh --check   list the files without it; fail if any
set -euo pipefail
cd "$(dirname "$0")/.."
tag="SPDX-License-Identifier: Apache-2.0"

# The comment that opens a line, by file name; nothing for files that are
# data (fixtures, corpora, documents) rather than source.
comment_of() {  # PATH
  case "$1" in
    fuzz/corpus/* | tests/data/* | tests/build_rules/layers_fixture/*) ;;
    *.c | *.h | *.cpp | *.hpp | *.cs | *.h.in | *.rc.in) echo "//" ;;
    *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | *.cmake.in | *.pc.in | *.toml | \
      cmake/debian/*.prerm | cmake/debian/*.postrm) echo "#" ;;
    *.def) echo ";" ;;
  esac
}

check=0
[ "${1:-}" != --check ] || check=1
missing=0
while IFS= read -r file; do
  comment=$(comment_of "$file")
  [ -n "$comment" ] && [ -f "$file" ] && [ ! -L "$file" ] || continue
  head -n 3 "$file" | grep -qF "$tag" && continue
  if [ "$check" = 1 ]; then
    echo "no licence line: $file"
    missing=1
    continue
  fi
  if head -n 1 "$file" | grep -q '^#!'; then
    { head -n 1 "$file"; echo "$comment $tag"; tail -n +2 "$file"; } >"$file.spdx"
  else
    { echo "$comment $tag"; cat "$file"; } >"$file.spdx"
  fi
  chmod --reference="$file" "$file.spdx"
  mv "$file.spdx" "$file"
done < <(git ls-files)
exit "$missing"

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# check_reproducible.sh [PACKAGE_OPTIONS...]: builds the release twice side
# by side with scripts/package.sh, in this tree (build/release) and in a
# second clone at another path (its commit, with this tree's uncommitted
# changes laid over it, its files written now), and compares every file of
# the two. Lists each file that differs and, inside an archive, each member
# that does; fails if any does.
set -euo pipefail
source_tree=$(cd "$(dirname "$0")/../.." && pwd)
copy="$source_tree/build/reproduce/a-second-clone-in-a-longer-folder"
rm -rf "$copy"
mkdir -p "$(dirname "$copy")"
git clone -q --no-checkout "$source_tree" "$copy"
git -C "$copy" checkout -q "$(git -C "$source_tree" rev-parse HEAD)"
git -C "$source_tree" diff --binary HEAD | git -C "$copy" apply --allow-empty --binary
(cd "$source_tree" && git ls-files -z -o --exclude-standard | tar --null -T - -cf -) |
  tar -C "$copy" -xf -

(cd "$copy" && bash scripts/package.sh "$@") >"$copy.log" 2>&1 &
second=$!
bash "$source_tree/scripts/package.sh" "$@" >/dev/null
wait "$second" || { cat "$copy.log"; echo "reproducible: the second clone's release failed"; exit 1; }

one="$source_tree/build/release" two="$copy/build/release"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unpack() {  # PACKAGE DIR
  mkdir -p "$2"
  case "$1" in
    *.deb) dpkg-deb -R "$1" "$2" ;;
    *.zip | *.tar.gz | *.whl | *.nupkg) (cd "$2" && cmake -E tar xf "$1") ;;
  esac
}
differ=0
diff <(ls "$one") <(ls "$two") || { echo "reproducible: the releases hold other files"; differ=1; }
for file in $(ls "$one"); do
  [ -e "$two/$file" ] && ! cmp -s "$one/$file" "$two/$file" || continue
  echo "reproducible: $file differs"
  differ=1
  unpack "$one/$file" "$work/one/$file"
  unpack "$two/$file" "$work/two/$file"
  diff -rq --no-dereference "$work/one/$file" "$work/two/$file" | sed "s|$work/one/||; s|$work/two/||" || true
done
[ "$differ" = 0 ] || exit 1
echo "reproducible: $(ls "$one" | wc -l) files identical in $one and $copy"

# SPDX-License-Identifier: Apache-2.0
# The images of a release: stripped, their debug data shipped apart, and on
# Windows optionally signed. Sourced by scripts/package.sh.

is_image() {  # FILE: a PE or ELF image (archives and scripts are not)
  case "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" in
    7f454c46) return 0 ;;
    4d5a*) return 0 ;;
  esac
  return 1
}

# Moves the debug data of every image under TREE into DBG: beside the
# image's own path for Windows (unzipped over the package, gdb finds it by
# the image's .gnu_debuglink), under usr/lib/debug/.build-id for Linux, as
# Debian keeps it. Each image keeps a .gnu_debuglink naming its file.
split_debug() {  # SYSTEM TREE DBG
  local system="$1" tree="$2" dbg="$3" tools="" image rel debug id
  case "$system" in
    win32) tools=i686-w64-mingw32- ;;
    win64) tools=x86_64-w64-mingw32- ;;
  esac
  mkdir -p "$dbg"
  while IFS= read -r image; do
    is_image "$image" || continue
    rel=${image#"$tree"/}
    if [ "$system" = linux ]; then
      id=$(readelf -n "$image" | awk '/Build ID:/ {print $3}')
      [ -n "$id" ] || { echo "package: $rel has no build ID" >&2; return 1; }
      debug="$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"
    else
      debug="$dbg/$rel.debug"
    fi
    mkdir -p "$(dirname "$debug")"
    "${tools}objcopy" --only-keep-debug "$image" "$debug"
    case "$system:$rel" in
      linux:*.so | linux:*.so.*) "${tools}strip" --strip-unneeded --remove-section=.comment "$image" ;;
      *) "${tools}strip" --strip-all --remove-section=.comment "$image" ;;
    esac
    "${tools}objcopy" --add-gnu-debuglink="$debug" "$image"
  done < <(find "$tree" -type f | LC_ALL=C sort)
}

# Signs every .dll and .exe under TREE with the PKCS#12 certificate, its
# password read from a file; a timestamp server only when URL is given.
sign_images() {  # TREE CERT PASSWORD_FILE [URL]
  local tree="$1" cert="$2" password="$3" url="${4:-}" image
  while IFS= read -r image; do
    osslsigncode sign -pkcs12 "$cert" -readpass "$password" -h sha256 \
      -n VornManage ${url:+-ts "$url"} -in "$image" -out "$image.signed" >/dev/null
    mv "$image.signed" "$image"
  done < <(find "$tree" -type f \( -name '*.dll' -o -name '*.exe' \) | LC_ALL=C sort)
}

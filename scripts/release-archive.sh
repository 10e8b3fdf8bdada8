# SPDX-License-Identifier: Apache-2.0
# Archives whose bytes follow their files alone: every entry stamped with
# SOURCE_DATE_EPOCH, in name order, owned by 0/0, with modes 0644 or 0755.
# Sourced by scripts/package.sh and by the packaging hooks (the bindings'
# wheels and NuGet package use the same rules).

# The modes a fresh checkout gives under any umask, and the one time.
normalise_tree() {  # DIR
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -perm /0111 -exec chmod 0755 {} +
  find "$1" -type f ! -perm /0111 -exec chmod 0644 {} +
  find "$1" -exec touch -h -d "@${SOURCE_DATE_EPOCH}" {} +
}

# zip of TOP (a folder inside PARENT) as OUT, entries without the extra
# fields that carry owners and times of their own.
zip_tree() {  # PARENT TOP OUT
  normalise_tree "$1/$2"
  rm -f "$3"
  (cd "$1" && find "$2" -print | LC_ALL=C sort | TZ=UTC zip -X -q -@ "$3")
}

# .tar.gz of TOP (a folder inside PARENT) as OUT; gzip -n keeps the name
# and time out of its header.
tar_tree() {  # PARENT TOP OUT
  normalise_tree "$1/$2"
  tar -C "$1" --sort=name --mtime="@${SOURCE_DATE_EPOCH}" --owner=0 --group=0 \
    --numeric-owner --format=gnu -cf - "$2" | gzip -n -9 >"$3"
}

# A .deb of ROOT (its DEBIAN folder holding the control files); dpkg-deb
# sorts the members and stamps them with SOURCE_DATE_EPOCH.
deb_tree() {  # ROOT OUT
  local control
  normalise_tree "$1"
  # Only maintainer scripts run; the other control files are data.
  for control in "$1"/DEBIAN/*; do
    case "$(basename "$control")" in
      preinst | postinst | prerm | postrm | config) chmod 0755 "$control" ;;
      *) chmod 0644 "$control" ;;
    esac
  done
  dpkg-deb --root-owner-group -Zxz --build "$1" "$2" >/dev/null
}

# What Python compiled from the package's modules is not in the package's
# file list: take it with them (on any removal, as Debian's py3clean does),
# so the package's folder goes too. A snippet of the prerm and the postrm.
case "$1" in
  remove|upgrade|deconfigure|failed-upgrade|purge|abort-install|abort-upgrade)
    rm -rf "$DPKG_ROOT/usr/lib/python3/dist-packages/vornmanage/__pycache__"
    ;;
esac

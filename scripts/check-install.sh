#!/usr/bin/env bash
# Installs a finished build into a staging folder and checks the installed
# tree (desktop entry, AppStream metainfo, manual pages, icon, demo archive,
# the programs running from there); then builds the Debian package, lists it,
# installs it with dpkg, runs nimbra from the system path and removes the
# package again (unless it was installed before).
# usage: check-install.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: check-install.sh BUILD_DIR}" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
fail() { echo "check-install: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" --prefix /usr > /dev/null
usr="$stage/usr"
echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"

desktop-file-validate "$usr/share/applications/nimbra.desktop"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/org.nimbra.duzadar.metainfo.xml"
for page in nimbra nbtool; do
  warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1" 2>&1 > "$stage/$page.txt")
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  grep -q "^NAME" "$stage/$page.txt" || fail "$page.1 renders without a NAME section"
done
file "$usr/share/icons/hicolor/32x32/apps/nimbra.png" | grep -q "PNG image data, 32 x 32" || fail "no 32x32 PNG icon"
"$usr/bin/nimbra" --version
"$usr/bin/nbtool" --help > /dev/null
"$usr/bin/nbtool" demo --help > /dev/null || fail "the installed nbtool does not reach its media commands"
"$usr/bin/nbtool" test "$usr/share/nimbra/nb.dat" --archive-password > /dev/null || fail "the installed demo archive does not test clean"

(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls -t "$build"/nimbra_*.deb | head -1)
dpkg -c "$deb"
dpkg-deb -f "$deb" Depends | grep -q "libsdl2" || fail "the package's dependencies do not name SDL2"

installed_before=$(dpkg-query -W -f='${Status}' nimbra 2>/dev/null | grep -c "install ok installed" || true)
$SUDO dpkg -i "$deb" > /dev/null
[ "$(command -v nimbra)" = /usr/bin/nimbra ] || fail "nimbra is not on the system path after dpkg -i"
(cd / && nimbra --version)
[ "$installed_before" -gt 0 ] || $SUDO dpkg -r nimbra > /dev/null
echo "check-install: installed tree and package are fine"

#!/usr/bin/env bash
# Installs a finished build into a staging folder and checks the installed
# tree (desktop entry, AppStream metainfo, manual pages, icons, copyright and
# changelog, demo archive, the programs running from there); then builds the
# Debian package, runs lintian on it (any error or warning, or a program
# without its hardening, fails the check), lists it, installs it with dpkg,
# runs nimbra from the system path and removes the package again (unless it
# was installed before).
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
# Every program has its manual page, compressed.
for program in "$usr"/bin/*; do
  page=$(basename "$program")
  [ -f "$usr/share/man/man1/$page.1.gz" ] || fail "no compressed manual page for $page"
  warnings=$(MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 > "$stage/$page.txt")
  [ -z "$warnings" ] || fail "$page.1: $warnings"
  grep -q "^NAME" "$stage/$page.txt" || fail "$page.1 renders without a NAME section"
done
doc="$usr/share/doc/nimbra"
head -n 1 "$doc/copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  || fail "the copyright file is not machine-readable (DEP-5)"
zcat "$doc/changelog.gz" | head -n 1 | grep -q "^nimbra (" || fail "no Debian changelog"
for size in 16 22 24 32 48 64 128 256; do
  file "$usr/share/icons/hicolor/${size}x${size}/apps/nimbra.png" | grep -q "PNG image data, $size x $size" \
    || fail "no ${size}x${size} PNG icon"
done
file "$usr/share/icons/hicolor/scalable/apps/nimbra.svg" | grep -q "SVG" || fail "no scalable SVG icon"
"$usr/bin/nimbra" --version
"$usr/bin/nbtool" --help > /dev/null
"$usr/bin/nbtool" demo --help > /dev/null || fail "the installed nbtool does not reach its media commands"
"$usr/bin/nbtool" test "$usr/share/nimbra/nb.dat" --archive-password > /dev/null || fail "the installed demo archive does not test clean"

(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls -t "$build"/nimbra_*.deb | head -1)
dpkg -c "$deb"
# Lintian as a Debian archive would run it, with its notes (I:) shown: errors
# (E:) and warnings (W:) fail the check, and so does a program without its
# hardening (reported among the notes). Overrides, if ever needed, go into
# packaging/lintian-overrides with their reasons.
command -v lintian > /dev/null || fail "lintian is not installed (see scripts/install-deps.sh)"
lintian_status=0
lintian_out=$(lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" 2>&1) || lintian_status=$?
lintian_out=$(printf '%s\n' "$lintian_out" | grep -v '^running with root privileges' || true)
[ -z "$lintian_out" ] || printf '%s\n' "$lintian_out"
[ "$lintian_status" -eq 0 ] || fail "lintian finds fault with the package (exit code $lintian_status)"
if printf '%s\n' "$lintian_out" | grep -Eq '^(E|W): |: hardening-'; then
  fail "lintian finds fault with the package"
fi
echo "check-install: lintian accepts the package"
dpkg-deb -f "$deb" Depends | grep -q "libsdl2" || fail "the package's dependencies do not name SDL2"

installed_before=$(dpkg-query -W -f='${Status}' nimbra 2>/dev/null | grep -c "install ok installed" || true)
$SUDO dpkg -i "$deb" > /dev/null
[ "$(command -v nimbra)" = /usr/bin/nimbra ] || fail "nimbra is not on the system path after dpkg -i"
(cd / && nimbra --version)
[ "$installed_before" -gt 0 ] || $SUDO dpkg -r nimbra > /dev/null
echo "check-install: installed tree and package are fine"

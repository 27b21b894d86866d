#!/usr/bin/env bash
# Packs the build into a .deb (as tools/check-deb does, without installing it) and checks that
# it carries the built model reference: the site and the man pages, readable with man, and no
# Markdown sources.
# Usage: check_deb_contents.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
fail() { echo "check_deb_contents: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work/root"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/ternwick_*.deb)
# GNU Radio is the blocks' package's to depend on, never the library's.
if dpkg-deb --field "$deb" Depends | grep -q gnuradio; then fail "$(basename "$deb") depends on GNU Radio"; fi
dpkg-deb -x "$deb" "$work/root"
for f in usr/share/doc/ternwick/html/index.html usr/share/doc/ternwick/html/models/edgedem.html \
         usr/share/man/man1/ternwick-host.1 usr/share/man/man7/ternwick-qamdem.7; do
  [ -e "$work/root/$f" ] || fail "$(basename "$deb") lacks /$f"
done
for page in ternwick-host ternwick-qamdem; do
  man -M "$work/root/usr/share/man" "$page" 2>/dev/null | grep -q "${page#ternwick-}" ||
    fail "man $page shows nothing from the package's man pages"
done
mds=$(cd "$work/root" && find usr/share/doc -name '*.md' ! -name README.md ! -name CHANGELOG.md)
[ -z "$mds" ] || fail "the package carries Markdown sources: $mds"
echo "$(basename "$deb"): the site and $(ls "$work"/root/usr/share/man/man*/ | grep -c '\.[17]$') man pages"

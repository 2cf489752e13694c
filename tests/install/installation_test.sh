#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, as `cmake --install` does for a user, or unpacks
# the Debian package there, and runs the validators over what landed: the menu entry, the
# AppStream metadata with its icons, the systemd unit, the manual pages (one for each program),
# the icon sizes, the licence, the version and the evaluation's weights.
# Usage: installation_test.sh BUILD_DIR|PACKAGE.deb VERSION APP_ID BINDIR FULL_BINDIR UNITDIR
# (BINDIR and UNITDIR relative to the prefix, FULL_BINDIR the configured absolute one)
set -euo pipefail
source=$1 version=$2 app=$3 bindir=$4 full_bindir=$5 unitdir=$6

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# A missing tool skips the test on a developer's machine (77) but fails it in CI.
need() {
    command -v "$1" >/dev/null && return
    echo "$1 is missing: install $2 (scripts/install-deps does)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
need desktop-file-validate desktop-file-utils
need appstreamcli appstream
need systemd-analyze systemd
need man man-db
need lexgrog man-db

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if [[ $source == *.deb ]]; then
    need dpkg-deb dpkg
    # The package's files sit under the root as they would on a system: the prefix is where
    # the configured bin directory puts them (/usr for /usr/games).
    dpkg-deb -x "$source" "$tmp/root" || fail "dpkg-deb -x $source"
    prefix=$tmp/root${full_bindir%/"$bindir"}
    [ -d "$prefix/$bindir" ] || fail "$source has nothing in $full_bindir"
else
    prefix=$tmp/prefix
    cmake --install "$source" --prefix "$prefix" >"$tmp/install.log" ||
        fail "cmake --install: $(cat "$tmp/install.log")"
fi
share=$prefix/share
bin=$prefix/$bindir

# The menu entry: valid, and naming the installed launcher and the installed icon. The
# launcher runs the client and the server it finds beside itself.
desktop=$share/applications/$app.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
exec_path=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ "$exec_path" = "$full_bindir/zwirbelbahn-spielen" ] ||
    fail "Exec=$exec_path, not $full_bindir/zwirbelbahn-spielen"
for program in zwirbelbahn-spielen zwirbelbahn zwirbelbahn-server; do
    [ -x "$bin/$program" ] || fail "$program is not installed in $bindir"
done
"$bin/zwirbelbahn-spielen" --help >/dev/null || fail "zwirbelbahn-spielen --help"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "Icon=$icon has no scalable icon"
for size in 48 128 256; do
    png=$share/icons/hicolor/${size}x${size}/apps/$icon.png
    [ -f "$png" ] || fail "no ${size}x${size} icon"
    # The signature, then width and height, big-endian, in the IHDR chunk.
    read -r -a b < <(od -An -tu1 -N24 -w24 "$png")
    [ "${b[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || fail "$png is not a PNG"
    w=$(((b[16] << 24) | (b[17] << 16) | (b[18] << 8) | b[19]))
    h=$(((b[20] << 24) | (b[21] << 16) | (b[22] << 8) | b[23]))
    [ "$w $h" = "$size $size" ] || fail "$png is $w x $h, not $size x $size"
done

# The metadata, checked together with the desktop entry and the icons it points to.
appstreamcli validate-tree --no-net --strict --explain "$prefix" ||
    fail "appstreamcli validate-tree"
grep -q "<release version=\"$version\"" "$share/metainfo/$app.metainfo.xml" ||
    fail "the metadata's release is not version $version"
[ "$("$bin/zwirbelbahn-server" --version)" = "zwirbelbahn-server $version" ] ||
    fail "zwirbelbahn-server --version does not say $version"

# The evaluation's weights lie where the installed server looks for them, ../share/zwirbelbahn
# beside it, and it starts with them: --simulate reads them as a server does, and opens no port
# and no state file.
[ -f "$share/zwirbelbahn/bewertung.netz" ] || fail "no $share/zwirbelbahn/bewertung.netz"
out=$("$bin/zwirbelbahn-server" --simulate 1 --threads 1 2>&1 >/dev/null) ||
    fail "the installed zwirbelbahn-server does not start with its evaluation: $out"

# The unit starts the server from the configured bin directory. systemd-analyze verify insists
# that the program exists, so it checks a copy that starts the one just installed; the manual
# page that Documentation= names is looked up among the installed pages.
unit=$prefix/$unitdir/zwirbelbahn-server.service
grep -q "^ExecStart=$full_bindir/zwirbelbahn-server " "$unit" ||
    fail "ExecStart does not start $full_bindir/zwirbelbahn-server"
mkdir "$tmp/unit"
sed "s|^ExecStart=$full_bindir/|ExecStart=$bin/|" "$unit" >"$tmp/unit/zwirbelbahn-server.service"
MANPATH=$share/man systemd-analyze verify "$tmp/unit/zwirbelbahn-server.service" ||
    fail "systemd-analyze verify"
# An exposure above 2.0 (of 10) means hardening got lost.
systemd-analyze security --offline=true --threshold=20 --no-pager \
    "$tmp/unit/zwirbelbahn-server.service" >"$tmp/security.txt" ||
    fail "systemd-analyze security: $(tail -n 1 "$tmp/security.txt")"

# The manual pages: no warnings from man and groff, and a NAME line that apropos can index.
for page in zwirbelbahn zwirbelbahn-server zwirbelbahn-spielen; do
    file=$share/man/man6/$page.6.gz
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null) ||
        fail "man $page: $warnings"
    [ -z "$warnings" ] || fail "man $page: $warnings"
    lexgrog "$file" | grep -q ": \"$page - " || fail "$page(6) has no NAME line for apropos"
done
# The licence travels with the programs, in Debian's machine-readable form.
copyright=$share/doc/zwirbelbahn/copyright
[ -f "$copyright" ] || fail "no $copyright"
dep5=https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
[ "$(head -n 1 "$copyright")" = "Format: $dep5" ] ||
    fail "$copyright is not in the machine-readable format"
grep -qx 'License: MIT' "$copyright" || fail "$copyright names no MIT licence"
grep -q '<project_license>MIT</project_license>' "$share/metainfo/$app.metainfo.xml" ||
    fail "the metadata names no MIT licence"

echo "installation from $source: all checks passed"

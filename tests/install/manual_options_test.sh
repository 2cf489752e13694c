#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every option that `zwirbelbahn-server --help` lists has its own entry in the OPTIONS of the
# server's manual page, and the page describes no option the program does not have, so the two
# cannot drift apart when an option is added or removed.
# Usage: manual_options_test.sh SERVER_BINARY MANUAL_PAGE
set -euo pipefail
server=$1 page=$2

if ! command -v man >/dev/null; then
    echo "man is missing: install man-db (scripts/install-deps does)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

options=$("$server" --help | sed -n 's/^  \(--[a-z0-9-]*\).*/\1/p')
[ -n "$options" ] || {
    echo "FAIL: --help lists no options" >&2
    exit 1
}
# An option's entry starts a line at the indent of the OPTIONS list, the option first.
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null)
missing=()
for option in $options; do
    grep -qE "^ {7}$option( |\$)" <<<"$text" || missing+=("$option")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "FAIL: $page has no entry for ${missing[*]}" >&2
    exit 1
fi
extra=()
for entry in $(sed -n 's/^ \{7\}\(--[a-z0-9-]*\).*/\1/p' <<<"$text" | sort -u); do
    grep -qxF -- "$entry" <<<"$options" || extra+=("$entry")
done
if [ ${#extra[@]} -gt 0 ]; then
    echo "FAIL: $page describes ${extra[*]}, which --help does not list" >&2
    exit 1
fi
echo "$page documents all $(wc -w <<<"$options") options of --help"

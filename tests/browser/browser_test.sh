#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web side's pages in headless Chromium (browser_test.py), with the tools it needs checked
# first. A missing tool skips the test on a developer's machine (77) but fails it in CI.
# Usage: browser_test.sh [--spielen] SERVER CASE [--bilder DIR]
#   --spielen  a case of the play page (spielen_test.py) instead of the spectators' pages
set -euo pipefail
here=$(dirname "$0")

need() {
    echo "$1 is missing: install $2 (scripts/install-deps does)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
# Debian's own interpreter: the first python3 on PATH may not see Debian's packages.
[ -x /usr/bin/python3 ] || need /usr/bin/python3 python3
[ -x /usr/bin/chromium ] || need chromium chromium
/usr/bin/python3 -c 'import websocket' 2>/dev/null || need "python3's websocket module" python3-websocket

skript=browser_test.py
if [ "${1:-}" = --spielen ]; then
    skript=spielen_test.py
    shift
    # The accessibility scan injects axe-core, which npm installs from the lock.
    if [ "${2:-}" = zugang ] && [ ! -f "$here/node_modules/axe-core/axe.min.js" ]; then
        need axe-core "npm's axe-core in tests/browser/node_modules"
    fi
fi
exec /usr/bin/python3 "$here/$skript" "$@"

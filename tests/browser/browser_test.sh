#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The web side's pages in headless Chromium (browser_test.py), with the tools it needs checked
# first. A missing tool skips the test on a developer's machine (77) but fails it in CI.
# Usage: browser_test.sh SERVER CASE [--bilder DIR]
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

exec /usr/bin/python3 "$here/browser_test.py" "$@"

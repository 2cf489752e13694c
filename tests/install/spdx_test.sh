#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every file in the repository that can hold a comment starts with the licence line
# "SPDX-License-Identifier: MIT": on its first line, or on its second after a shebang, an XML
# declaration or an HTML doctype. The files that cannot hold one are named below; they fall under
# the stanza for all files of packaging/copyright. A new file without the line fails here.
# Usage: spdx_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

if ! command -v git >/dev/null || ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    echo "the files are listed by git: install git and run from a clone" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

# No room for a comment: the licence itself, images, the fuzzers' seed inputs (raw frames), the
# web side's answers recorded byte for byte, and npm's JSON (the package file names its licence
# in its "license" field).
ohne_zeile() {
    case "$1" in
    LICENSE | packaging/copyright | *.png | fuzz/corpus/* | tests/server/web/golden/*) return 0 ;;
    */package.json | */package-lock.json) return 0 ;;
    *) return 1 ;;
    esac
}

fehlt=()
geprueft=0
while IFS= read -r -d '' datei; do
    ohne_zeile "$datei" && continue
    [ -f "$source_dir/$datei" ] || continue # deleted in the working tree, not yet committed
    geprueft=$((geprueft + 1))
    mapfile -t -n 2 kopf <"$source_dir/$datei"
    zeile=${kopf[0]:-}
    case "$zeile" in
    '#!'* | '<?xml'* | '<!doctype'* | '<!DOCTYPE'*) zeile=${kopf[1]:-} ;;
    esac
    [[ $zeile == *"SPDX-License-Identifier: MIT"* ]] || fehlt+=("$datei")
done < <(git -C "$source_dir" ls-files -z)

if [ ${#fehlt[@]} -gt 0 ]; then
    echo "FAIL: no line \"SPDX-License-Identifier: MIT\" at the top of:" >&2
    printf '  %s\n' "${fehlt[@]}" >&2
    exit 1
fi
echo "all $geprueft files that can hold a comment carry the licence line"

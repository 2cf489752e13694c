#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# NEWS.md is read by packaging/news.cmake into the metadata's releases and the package's
# changelog. A file of good form comes out as both, with XML's special characters escaped and the
# Markdown backticks dropped; each way of breaking the form stops the configuration with the
# line and the reason.
# Usage: news_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat >"$tmp/lesen.cmake" <<'CMAKE'
set(PROJECT_NAME zwirbelbahn)
set(ZB_MAINTAINER "M <m@example.org>")
include(${QUELLE}/packaging/news.cmake)
zb_news_lesen(${NEWS})
file(WRITE ${AUS}/datum "${ZB_RELEASE_DATE}\n")
file(WRITE ${AUS}/releases "${ZB_APPSTREAM_RELEASES}\n")
file(WRITE ${AUS}/changelog "${ZB_DEBIAN_CHANGELOG}")
CMAKE

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# lesen PROJECT_VERSION: reads $tmp/NEWS.md; the output (errors included) in $tmp/log.
lesen() {
    cmake -DPROJECT_VERSION="$1" -DQUELLE="$source_dir" -DNEWS="$tmp/NEWS.md" -DAUS="$tmp" \
        -P "$tmp/lesen.cmake" >"$tmp/log" 2>&1
}

# Good form: three versions (two of one day, with their times), a note over two lines with
# characters special to XML, CMake and Markdown, an introduction of any length before the first
# version.
cat >"$tmp/NEWS.md" <<'NEWS'
# What each version brought

An introduction, which may run as long as it likes and is neither in the metadata nor in the changelog.

## 1.2.0 (2026-03-04)

- Chat: <b> & "quotes"; [brackets]
  and `code` over two lines.
- Second note.

## 1.1.0 (2025-12-31 18:00)

- Second release of the day.

## 1.0.0 (2025-12-31 07:05)

- First.
NEWS
lesen 1.2.0 || fail "a file of good form was refused: $(cat "$tmp/log")"
[ "$(cat "$tmp/datum")" = 2026-03-04 ] || fail "release date $(cat "$tmp/datum"), not the newest"
cat >"$tmp/want-releases" <<'WANT'
    <release version="1.2.0" date="2026-03-04">
      <description>
        <ul>
          <li>Chat: &lt;b&gt; &amp; "quotes"; [brackets] and code over two lines.</li>
          <li>Second note.</li>
        </ul>
      </description>
    </release>
    <release version="1.1.0" date="2025-12-31">
      <description>
        <ul>
          <li>Second release of the day.</li>
        </ul>
      </description>
    </release>
    <release version="1.0.0" date="2025-12-31">
      <description>
        <ul>
          <li>First.</li>
        </ul>
      </description>
    </release>
WANT
diff -u "$tmp/want-releases" "$tmp/releases" || fail "the releases above differ"
cat >"$tmp/want-changelog" <<'WANT'
zwirbelbahn (1.2.0) unstable; urgency=medium

  * Chat: <b> & "quotes"; [brackets]
    and code over two lines.
  * Second note.

 -- M <m@example.org>  Wed, 04 Mar 2026 12:00:00 +0000

zwirbelbahn (1.1.0) unstable; urgency=medium

  * Second release of the day.

 -- M <m@example.org>  Wed, 31 Dec 2025 18:00:00 +0000

zwirbelbahn (1.0.0) unstable; urgency=medium

  * First.

 -- M <m@example.org>  Wed, 31 Dec 2025 07:05:00 +0000
WANT
diff -u "$tmp/want-changelog" "$tmp/changelog" || fail "the changelog above differs"

# Broken forms: project version | file | the error it must name.
long=$(printf 'x%.0s' {1..77})
cases=(
    "1.3.0|## 1.2.0 (2026-03-04)\n\n- A note.|NEWS.md:1: the newest version is 1.2.0, the project's 1.3.0"
    "1.2.0|## 1.2.0 of 2026-03-04\n\n- A note.|NEWS.md:1: a version is"
    "1.2.0|## 1.2.0 (2026-03-04)\n\n- $long|NEWS.md:3: longer than 78 characters"
    "1.2.0|## 1.2.0 (2026-03-04)\n\nA paragraph.|NEWS.md:3: inside a version only notes"
    "1.2.0|## 1.2.0 (2026-03-04)\n\n- A note.\n\n  cut off from it|NEWS.md:5: inside a version only notes"
    "1.2.0|## 1.2.0 (2026-03-04)\n\n- A note.\n\n## 1.10.0 (2026-01-01)\n\n- B.|NEWS.md:5: 1.10.0 follows 1.2.0"
    "1.2.0|## 1.2.0 (2026-03-04)\n\n## 1.0.0 (2026-01-01)\n\n- B.|NEWS.md:3: version 1.2.0 has no notes"
    "1.2.0|## 1.2.0 (2026-03-04)\n\n- A.\n\n## 1.1.0 (2026-03-04)\n\n- B.|NEWS.md:5: 1.1.0 is not older than 1.2.0"
    "1.2.0|## 1.2.0 (2026-03-04 09:30)\n\n- A.\n\n## 1.1.0 (2026-03-04 09:30)\n\n- B.|NEWS.md:5: 1.1.0 is not older than 1.2.0"
    "1.2.0|# Nothing yet|NEWS.md:1: no version"
)
for case in "${cases[@]}"; do
    IFS='|' read -r version text want <<<"$case"
    printf '%b\n' "$text" >"$tmp/NEWS.md"
    if lesen "$version"; then
        fail "accepted: $text"
    fi
    grep -qF -- "$want" "$tmp/log" || fail "for $text: wanted \"$want\", got: $(cat "$tmp/log")"
done
echo "NEWS.md: good form read, ${#cases[@]} broken forms refused"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The launcher zwirbelbahn-spielen (and so scripts/play, which runs it) with players that have no
# window (mitspieler.py) in place of the client, against the real server, which listens on
# 127.0.0.1 only and keeps its state in a temporary folder.
# Usage: spielen_test.sh CASE LAUNCHER SERVER
#   ohne_server       none runs: it starts one; alone, the window's close stops it; with a friend
#                     still connected it stays, says so, and stops by itself after the friend
#   laufender_server  one runs already: it is used and left alone, none is started
#   fresh             --fresh keeps the old file aside, and is refused while a server holds it
#   aufruf            unknown options and --help
#   namen             the names a restored game waits for, read back from the server's log
#                     with the quotes and backslashes in them, and the addresses friends open
#                     in a browser when the web side is on every interface (a stand-in writes
#                     the lines)
set -euo pipefail
case=$1 launcher=$2 real_server=$3
here=$(cd "$(dirname "$0")" && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# A missing tool skips the test on a developer's machine (77) but fails it in CI.
if ! command -v python3 >/dev/null; then
    echo "python3 is missing: install python3 (scripts/install-deps does)" >&2
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi

tmp=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
export XDG_STATE_HOME=$tmp/state ZWIRBELBAHN_IDLE_S=2
# The web side on a free loopback port, never the launcher's own 5580.
export ZWIRBELBAHN_HTTP=127.0.0.1:0
state=$XDG_STATE_HOME/zwirbelbahn/server.sqlite3
log=$XDG_STATE_HOME/zwirbelbahn/server.log
# The server the launcher starts, on loopback only.
cat >"$tmp/server" <<EOF
#!/bin/bash
exec "$real_server" --listen 127.0.0.1 "\$@"
EOF
chmod +x "$tmp/server"
export ZWIRBELBAHN_SERVER=$tmp/server
# A client for the launcher: a player named $1 with the rest of mitspieler.py's options.
client() {
    local file=$tmp/client-$1
    printf '#!/bin/bash\nexec python3 %q %s\n' "$here/mitspieler.py" "$*" >"$file"
    chmod +x "$file"
    export ZWIRBELBAHN_CLIENT=$file
}
port_answers() { (exec 3<>/dev/tcp/127.0.0.1/5555) 2>/dev/null; }
# Waits up to 10 s for a file to appear, a process to end or a line to reach a file
# (wait_for line PATTERN FILE).
wait_for() {
    local i
    for ((i = 0; i < 200; i++)); do
        [ "$1" = file ] && [ -e "$2" ] && return 0
        [ "$1" = end ] && ! kill -0 "$2" 2>/dev/null && return 0
        [ "$1" = line ] && grep -q "$2" "$3" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
pid_in() { sed -n "s/.*$1\([0-9][0-9]*\).*/\1/p" "$2" | head -n 1; }
# A server of the test's own on port 5555, on FILE.
start_own_server() {
    "$real_server" --listen 127.0.0.1 --state "$1" 2>"$tmp/own.log" &
    own=$!
    pids+=("$own")
    for ((i = 0; i < 200; i++)); do
        grep -q 'listening on' "$tmp/own.log" && return 0
        sleep 0.05
    done
    fail "the test's own server did not start: $(cat "$tmp/own.log")"
}
# A game that Anna started against three bots and left: the state file keeps it, waiting.
leave_waiting_game() {
    client Anna --start
    "$launcher" >"$tmp/first.out" 2>&1 || fail "launcher: $(cat "$tmp/first.out")"
    grep -q 'paused (no human connected)' "$log" || fail "Anna's game did not wait: $(cat "$log")"
}

if [ "$case" != aufruf ] && port_answers; then
    fail "port 5555 on 127.0.0.1 is taken: the client only ever joins 5555, so this test needs it" \
        "free (stop the other server or run the test in its own network namespace)"
fi

case $case in
ohne_server)
    # Alone: the launcher starts the server and stops it when the window closes.
    leave_waiting_game
    grep -q 'Started a game server on this computer' "$tmp/first.out" ||
        fail "no word of the started server: $(cat "$tmp/first.out")"
    ! port_answers || fail "a server still runs after the only player left"
    grep -q 'stopping (SIGTERM)' "$log" || fail "the server was not stopped: $(cat "$log")"
    ! grep -q 'keeps running' "$tmp/first.out" || fail "it claims others still play"

    # With a friend: the host's window closes while Bernd plays on.
    # This time with the web side, as scripts/play has it (on a free port here).
    client Wirt --ready "$tmp/wirt-in" --until "$tmp/wirt-go"
    ZWIRBELBAHN_HTTP=127.0.0.1:0 "$launcher" >"$tmp/out" 2>&1 &
    launcher_pid=$!
    pids+=("$launcher_pid")
    wait_for file "$tmp/wirt-in" || fail "the host did not join: $(cat "$tmp/out")"
    url=$(sed -n 's/.*Watch the games in a browser: \(http[^ ]*\)/\1/p' "$tmp/out")
    [ -n "$url" ] || fail "no address of the web side: $(cat "$tmp/out")"
    python3 -c 'import sys, urllib.request; sys.exit(0 if b"Wirt" in urllib.request.urlopen(sys.argv[1] + "api/spiele").read() else 1)' "$url" ||
        fail "the web side at $url does not show the host's game"
    python3 "$here/mitspieler.py" Bernd --ready "$tmp/bernd-in" --until "$tmp/bernd-go" &
    bernd=$!
    pids+=("$bernd")
    wait_for file "$tmp/bernd-in" || fail "Bernd did not join"
    touch "$tmp/wirt-go"
    wait_for end "$launcher_pid" || fail "the launcher did not end with its window"
    wait "$launcher_pid" || fail "launcher: exit status $?: $(cat "$tmp/out")"
    grep -q 'the server keeps running for the 1 player still connected' "$tmp/out" ||
        fail "no word of the server left running: $(cat "$tmp/out")"
    server=$(pid_in 'to stop it at once: kill ' "$tmp/out")
    kill -0 "$server" 2>/dev/null || fail "the server did not stay for Bernd: $(cat "$log")"
    # The unfinished game of the first run, by its players' names when the server names them.
    if grep -q 'restored game waits for' "$log"; then
        grep -qF 'game 1 waits for Anna; joining as Anna resumes it; pick another name' \
            "$tmp/out" || fail "the waiting game is not named: $(cat "$tmp/out")"
    else
        echo "note: the server does not name the players of restored games; checked the count"
        grep -qF 'The state file holds 1 unfinished game' "$tmp/out" ||
            fail "the waiting game is not mentioned: $(cat "$tmp/out")"
    fi

    # Bernd leaves: the server stops by itself after the idle time.
    touch "$tmp/bernd-go"
    wait "$bernd" || fail "Bernd's connection failed"
    wait_for end "$server" || fail "the server still runs after the last player left"
    ! port_answers || fail "a server still answers after the last player left"
    tail -n 3 "$log" | grep -q "no player connected for $ZWIRBELBAHN_IDLE_S s: stopping" ||
        fail "it did not stop for being idle: $(cat "$log")"
    ;;

laufender_server)
    start_own_server "$tmp/own.sqlite3"
    client Anna
    "$launcher" >"$tmp/out" 2>&1 || fail "launcher: $(cat "$tmp/out")"
    grep -q 'Uses the game server already running' "$tmp/out" ||
        fail "no word of the running server: $(cat "$tmp/out")"
    kill -0 "$own" 2>/dev/null || fail "the running server was stopped"
    if [ -e "$log" ] || [ -e "$state" ]; then
        fail "the launcher started a server of its own"
    fi
    grep -q 'join "Anna"' "$tmp/own.log" || fail "Anna did not play on the running server"
    # The server notes her leaving once it reads the closed connection, which may come after
    # the launcher has returned.
    wait_for line 'leave "Anna"' "$tmp/own.log" ||
        fail "Anna did not leave the running server: $(cat "$tmp/own.log" 2>&1)"
    kill "$own"
    wait "$own" || fail "the running server did not stop cleanly"
    ;;

fresh)
    leave_waiting_game
    inode=$(stat -c %i "$state")
    # Refused while a server holds the file, which stays as it was.
    start_own_server "$state"
    client Bernd
    status=0
    "$launcher" --fresh >"$tmp/out" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "--fresh with a server on the file: status $status, not 1"
    grep -q "a game server (pid $own) is running on $state" "$tmp/out" ||
        fail "the refusal does not say why: $(cat "$tmp/out")"
    [ "$(stat -c %i "$state")" = "$inode" ] || fail "the refused --fresh touched the file"
    kill "$own"
    wait "$own" || true

    "$launcher" --fresh >"$tmp/out" 2>&1 || fail "launcher --fresh: $(cat "$tmp/out")"
    kept=$(find "$XDG_STATE_HOME/zwirbelbahn" -name 'server-*.sqlite3')
    [[ $(basename "$kept") =~ ^server-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.sqlite3$ ]] ||
        fail "the old file was not kept aside with the date and time: $(ls "$tmp/state/zwirbelbahn")"
    [ "$(stat -c %i "$kept")" = "$inode" ] || fail "$kept is not the old file"
    grep -qF "Kept the old games aside in $kept" "$tmp/out" || fail "no word of $kept"
    grep -q 'restored 0 games' "$log" || fail "the new server did not start empty: $(cat "$log")"
    ! grep -q 'unfinished\|waits for' "$tmp/out" || fail "old games mentioned: $(cat "$tmp/out")"
    ;;

namen)
    # The start-up lines of a server that restored two games, names quoted as the server does:
    # a name may hold quotes, backslashes, and what looks like the end of a name and the next.
    cat >"$tmp/server" <<'EOF'
#!/bin/bash
cat <<'LOG'
2025-05-03 20:15:00.120 game -: restored 2 games from /tmp/state.sqlite3
2025-05-03 20:15:00.121 game 3: restored game waits for "Anna \"die Schnelle\"" (GELB), "x\" (ROT), \"y" (GRUEN)
2025-05-03 20:15:00.122 game 4: restored game waits for "C:\\Spiele\\" (BLAU)
2025-05-03 20:15:00.123 game -: listening on 0.0.0.0:5555
2025-05-03 20:15:00.124 game -: web side on http://0.0.0.0:5580/
LOG
exec sleep 60
EOF
    printf '#!/bin/bash\nexit 0\n' >"$tmp/client"
    chmod +x "$tmp/client"
    ZWIRBELBAHN_CLIENT=$tmp/client ZWIRBELBAHN_HTTP=5580 "$launcher" >"$tmp/out" 2>&1 ||
        fail "launcher: $(cat "$tmp/out")"
    for line in \
        '    game 3 waits for Anna "die Schnelle" and x" (ROT), "y; joining as one of them' \
        '    game 4 waits for C:\Spiele\; joining as C:\Spiele\ resumes it;'; do
        grep -qF -- "$line" "$tmp/out" || fail "the launcher does not say '$line': $(cat "$tmp/out")"
    done
    # The play page at each address of this computer on a network, beside the host field's.
    mapfile -t adressen < <(ip -4 -o addr show up scope global 2>/dev/null |
        awk '{ split($4, a, "/"); print a[1] }')
    if [ ${#adressen[@]} -eq 0 ]; then
        grep -q 'no IPv4 address on a network' "$tmp/out" || fail "$(cat "$tmp/out")"
    else
        grep -q 'Friends without the game play in a browser' "$tmp/out" ||
            fail "no word of the browser: $(cat "$tmp/out")"
        for a in "${adressen[@]}"; do
            grep -qxF "    http://$a:5580/spielen" "$tmp/out" ||
                fail "no play page at $a: $(cat "$tmp/out")"
        done
        grep -qF '(TCP port 5555 and 5580 must be open' "$tmp/out" ||
            fail "no word of the firewall for both ports: $(cat "$tmp/out")"
    fi
    ;;

aufruf)
    status=0
    "$launcher" --bogus >"$tmp/out" 2>&1 || status=$?
    [ "$status" = 2 ] || fail "an unknown option: status $status, not 2"
    grep -q "unknown option '--bogus'" "$tmp/out" ||
        fail "an unknown option is not named: $(cat "$tmp/out")"
    grep -q '^Usage: ' "$tmp/out" || fail "no usage for an unknown option: $(cat "$tmp/out")"
    help=$("$launcher" --help) || fail "--help: status $?"
    grep -q -- '--fresh' <<<"$help" || fail "--help does not list --fresh"
    [ ! -e "$tmp/state" ] || fail "a bad command line touched the state folder"
    ;;

*) fail "unknown case $case" ;;
esac
echo "$case: all checks passed"

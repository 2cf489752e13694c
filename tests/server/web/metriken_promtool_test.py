#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real server's /metrics after a little play: clean for `promtool check metrics`, and its
counters moved with what was played (requests by type, refusals, state-file writes, bots,
the loop's lag).

Usage: metriken_promtool_test.py PATH-TO-zwirbelbahn-server
Exit 0 passed, 1 failed, 77 skipped (promtool missing, outside CI only).
"""
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

# The game protocol's framing, as the windowless player of the launcher's tests speaks it.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "spielen"))
from mitspieler import receive, send  # noqa: E402


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for_line(path, pattern, deadline):
    while time.monotonic() < deadline:
        with open(path, encoding="utf-8", errors="replace") as f:
            m = re.search(pattern, f.read())
        if m:
            return m.group(1)
        time.sleep(0.05)
    with open(path, encoding="utf-8", errors="replace") as f:
        fail("no line matching %r in the server log:\n%s" % (pattern, f.read()))


def scrape(http_port):
    with urllib.request.urlopen("http://127.0.0.1:%s/metrics" % http_port, timeout=5) as r:
        return r.read().decode()


def sample(text, name, labels=""):
    """The value of one series; fails when it is missing."""
    wanted = name + ("{" + labels + "}" if labels else "")
    for line in text.splitlines():
        if line.startswith(wanted + " "):
            return float(line.rsplit(" ", 1)[1])
    fail("no series " + wanted + " in:\n" + text)


def status_for(http_port, host):
    """The status of a request for the list of games that names the server as `host`."""
    request = urllib.request.Request("http://127.0.0.1:%s/api/spiele" % http_port,
                                     headers={"Host": host})
    try:
        with urllib.request.urlopen(request, timeout=5) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code


def watch(http_port, game):
    """A live reader of one game's board."""
    sock = socket.create_connection(("127.0.0.1", http_port), timeout=5)
    sock.sendall(b"GET /live/spiel/%d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % game)
    return sock


def events_read(sock, at_least):
    """The live events that arrived, waiting up to 5 s for at_least of them."""
    data = b""
    deadline = time.monotonic() + 5
    while data.count(b"\ndata: ") < at_least and time.monotonic() < deadline:
        sock.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        data += chunk
    return data.count(b"\ndata: ")


def play(port, http_port):
    """Joins, chats, starts against three bots and plays a few turns of its own, watched by
    a live reader of its game's board."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    send(sock, {"name": "Messer"})
    me = receive(sock)["spieler_idx"]
    spectator = watch(http_port, 1)
    send(sock, {"typ": "CHAT", "text": "hallo"})
    receive(sock)
    send(sock, {"typ": "START_GAME"})
    receive(sock)
    turns = 0
    bot_moved = False
    deadline = time.monotonic() + 30
    # Three turns of its own, and until a bot has chosen a move (left its yard).
    while (turns < 3 or not bot_moved) and time.monotonic() < deadline:
        send(sock, {"typ": "GET_STATE"})
        state = receive(sock)
        bot_moved = any(f["raster_pos"] != f["haus_pos"] for f in state["figuren"]
                        if f["figur_id"] // 4 != me)
        if state["aktueller_spieler_idx"] != me or state["spiel_beendet"]:
            time.sleep(0.02)
            continue
        send(sock, {"typ": "WUERFELN"})
        # Any of its pieces: the server ignores a move that is not allowed.
        for piece in range(4):
            send(sock, {"typ": "FIGUR_ZUG", "figur_idx": 4 * me + piece})
        turns += 1
    if turns < 3 or not bot_moved:
        fail("in 30 s the test player got %d turns, and a bot moved: %s" % (turns, bot_moved))
    # Its last moves have no reply: a poll behind them shows they have been handled.
    send(sock, {"typ": "GET_STATE"})
    receive(sock)
    return sock, spectator


def main():
    server = sys.argv[1]
    if not shutil.which("promtool"):
        print("promtool is missing: install prometheus (scripts/install-deps does)", file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    tmp = tempfile.mkdtemp()
    log_path = os.path.join(tmp, "server.log")
    proc = None
    try:
        with open(log_path, "w") as log:
            proc = subprocess.Popen(
                [server, "--state", os.path.join(tmp, "state.sqlite3"), "--listen", "127.0.0.1",
                 "--port", "0", "--http", "127.0.0.1:0", "--http-host", "spiel.example.org",
                 "--bot-delay-ms", "20", "--seed", "1"],
                stderr=log)
        deadline = time.monotonic() + 10
        port = int(wait_for_line(log_path, r"listening on 127\.0\.0\.1:(\d+)", deadline))
        http_port = int(wait_for_line(log_path, r"web side on http://127\.0\.0\.1:(\d+)/", deadline))

        before = scrape(http_port)
        player, spectator = play(port, http_port)
        # A payload that is no request: counted, and the connection refused.
        bad = socket.create_connection(("127.0.0.1", port), timeout=5)
        bad.sendall(struct.pack(">I", 5) + b"{oops")
        bad.settimeout(5)
        if bad.recv(1) != b"":
            fail("the server answered a payload that is no request")
        bad.close()
        # A name given with --http-host is served, a foreign one refused and counted.
        for host, status in (("Spiel.Example.Org", 200), ("evil.example", 421)):
            if status_for(http_port, host) != status:
                fail("a request for %s was not answered %d" % (host, status))
        after = scrape(http_port)

        check = subprocess.run(["promtool", "check", "metrics"], input=after, text=True,
                               capture_output=True)
        if check.returncode != 0:
            fail("promtool check metrics (exit %d):\n%s%s" % (check.returncode, check.stdout,
                                                             check.stderr))

        def moved(name, labels="", at_least=1):
            grown = sample(after, name, labels) - sample(before, name, labels)
            if grown < at_least:
                fail("%s{%s} grew by %g, expected at least %g" % (name, labels, grown, at_least))

        for typ, count in (("beitritt", 1), ("chat", 1), ("start", 1), ("zustand", 3),
                           ("wuerfeln", 3), ("zug", 12)):
            moved("zwirbelbahn_game_requests_total", 'type="%s"' % typ, count)
        moved("zwirbelbahn_game_requests_total", 'type="ungueltig"')
        moved("zwirbelbahn_game_refusals_total", 'reason="fehlerhaft"')
        moved("zwirbelbahn_game_connections_accepted_total", "", 2)
        moved("zwirbelbahn_state_writes_total", "", 3)
        moved("zwirbelbahn_state_write_duration_seconds_count", "", 3)
        moved("zwirbelbahn_bot_decision_duration_seconds_count")
        moved("zwirbelbahn_event_loop_lag_seconds_count")
        moved("zwirbelbahn_http_requests_total", 'route="metrics"')
        moved("zwirbelbahn_http_refusals_total", 'reason="host_fremd"')
        if sample(after, "zwirbelbahn_state_write_failures_total") != 0:
            fail("a state-file write failed")
        if sample(after, "zwirbelbahn_games", 'state="laeuft"') != 1:
            fail("not exactly one running game:\n" + after)
        if sample(after, "zwirbelbahn_players_connected") != 1:
            fail("not exactly one player connected:\n" + after)
        if sample(after, "zwirbelbahn_spectators", 'stream="spiel"') != 1:
            fail("not exactly one spectator:\n" + after)
        # The first state, then the start and each of the player's turns as they happened.
        seen = events_read(spectator, 5)
        if seen < 5:
            fail("the live reader got %d events of the game, expected at least 5" % seen)
        moved("zwirbelbahn_live_events_total", "", 5)
        player.close()
        spectator.close()
    finally:
        if proc:
            proc.terminate()
            proc.wait(timeout=10)
        shutil.rmtree(tmp, ignore_errors=True)
    print("metrics clean for promtool and moving with play")


if __name__ == "__main__":
    main()

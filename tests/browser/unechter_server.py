# SPDX-License-Identifier: MIT
"""The game server played by the test inside the play page: the page's WebSocket is replaced,
before any of its scripts run, by one whose replies the test writes. So a case can hand the page
replies the real server never sends (a record with a piece that is null, text that is no JSON)
and chat views it cannot make on demand (a gap of a hundred lines, a new game).

The page speaks to it as to the server: its join is answered with a join reply around the
current record, each poll, chat line or start with the next reply queued once, or else the
current record. A roll or a move has no reply.
"""
import json

UNECHT_JS = """(() => {
    const zb = window.zbUnecht = {
        record: {},      // the record the server has now
        einmal: [],      // replies (texts) given once each, in order, before the record again
        beitritte: [],   // replies (texts) to the next joins, in order; then a good one
        verbindungen: 0, // sockets the page opened
        antworten: 0,    // replies handed to the page
        gesendet: [],    // what the page sent, parsed
        offen: null,
    };
    class Unecht {
        constructor(url) {
            this.url = url;
            this.readyState = Unecht.CONNECTING;
            zb.verbindungen += 1;
            zb.offen = this;
            setTimeout(() => {
                this.readyState = Unecht.OPEN;
                if (this.onopen) this.onopen({});
            }, 0);
        }
        send(text) {
            const n = JSON.parse(text);
            zb.gesendet.push(n);
            let antwort;
            if (typeof n.name === "string") {
                antwort = zb.beitritte.length > 0 ? zb.beitritte.shift() : JSON.stringify(
                    { meine_farbe: "GELB", spieler_idx: 0, state: zb.record });
            } else if (["GET_STATE", "CHAT", "START_GAME"].includes(n.typ)) {
                antwort = zb.einmal.length > 0 ? zb.einmal.shift() : JSON.stringify(zb.record);
            } else {
                return;
            }
            setTimeout(() => {
                if (this.readyState === Unecht.OPEN && this.onmessage) {
                    zb.antworten += 1;
                    this.onmessage({ data: antwort });
                }
            }, 0);
        }
        close() {
            this.ende(1000);
        }
        ende(code) {
            if (this.readyState === Unecht.CLOSED) return;
            this.readyState = Unecht.CLOSED;
            setTimeout(() => this.onclose && this.onclose({ code }), 0);
        }
    }
    Object.assign(Unecht, { CONNECTING: 0, OPEN: 1, CLOSING: 2, CLOSED: 3 });
    window.WebSocket = Unecht;
    // The connection drops as a network does, with no closing frame.
    zb.trenne = () => zb.offen && zb.offen.ende(1006);
})();"""


def richte_ein(b):
    """Every document the browser opens from now on gets the scripted server."""
    b.rufe("Page.addScriptToEvaluateOnNewDocument", source=UNECHT_JS)


def setze(b, record):
    """The record every later join and poll is answered with."""
    b.werte(f"window.zbUnecht.record = {json.dumps(record)}, 0")


def einmal(b, *antworten):
    """Replies, as texts, handed to the page's next requests before the record again."""
    b.werte(f"window.zbUnecht.einmal.push(...{json.dumps(list(antworten))}), 0")


def beitritte(b, *antworten):
    """Replies, as texts, to the page's next joins."""
    b.werte(f"window.zbUnecht.beitritte.push(...{json.dumps(list(antworten))}), 0")


def antworten(b):
    return b.werte("window.zbUnecht.antworten")


def nach_antworten(b, n):
    """Waits until the page has had n more replies than now (so it has read what came before)."""
    ziel = antworten(b) + n
    b.warte_auf(f"window.zbUnecht.antworten >= {ziel}")

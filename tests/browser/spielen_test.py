# SPDX-License-Identifier: MIT
"""Playing from a browser (/spielen) in real headless Chromium against the real server: every
click, tap and key is the browser's own input event.

Usage: spielen_test.py SERVER CASE [--bilder DIR]
  CASE: allein | gemischt | telefon | tastatur | zugang | sicherheit | rueckkehr | chat |
        unlesbar
  --bilder DIR  also save screenshots of the pages there
"""
import copy
import http.server
import json
import os
import socket
import sys
import threading
import time

import websocket

from browser import Fehler, FRIST
from browser_test import (Proxy, Server, Spieler, aufruf, fuehre_aus, pruefe, spiel_nummer,
                          urllib_oeffne)
import unechter_server

HIER = os.path.dirname(os.path.abspath(__file__))
AXE = os.path.join(HIER, "node_modules", "axe-core", "axe.min.js")

ZEIGT = "!document.getElementById({}).classList.contains('versteckt')"
# What the play page offers now, read from its drawing: whether the game is over, whether the
# roll button is live, and where on the screen the pieces that may move are (their centres).
ANGEBOT_JS = """(() => {
    const mitte = (e) => { const r = e.getBoundingClientRect();
                           return [r.x + r.width / 2, r.y + r.height / 2]; };
    const knopf = document.getElementById('wuerfeln');
    return {
        ende: !document.getElementById('ergebnisliste').classList.contains('versteckt'),
        wuerfeln: knopf.getAttribute('aria-disabled') === 'false' ? mitte(knopf) : null,
        ziehbar: [...document.querySelectorAll('#figuren g.figur.ziehbar')].map(g =>
            [[...g.parentNode.children].indexOf(g), mitte(g.querySelector('circle:not(.auswahl)'))]),
    };
})()"""
# The pieces' cells as the page draws them (the centre of each piece's fill circle).
ZELLEN_JS = """[...document.querySelectorAll('#figuren g.figur')].map(g => {
    const k = g.querySelector('circle:not(.auswahl)');
    return [Math.floor(k.cx.baseVal.value / 72), Math.floor(k.cy.baseVal.value / 72)];
})"""


def mitte_von(b, selektor):
    return b.werte(f"""(() => {{ const r = document.querySelector({json.dumps(selektor)})
        .getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; }})()""")


def klicke(b, selektor):
    b.klicke_bei(*mitte_von(b, selektor))


def tritt_bei(b, basis, name):
    """Opens the play page and joins by typing the name and clicking "Verbinden"."""
    b.oeffne(basis + "/spielen")
    klicke(b, "#name")
    b.schreibe(name)
    klicke(b, "#verbinden")
    b.warte_auf(ZEIGT.format("'lobby'") + " || " + ZEIGT.format("'spiel'"))


def api(server, pfad):
    with urllib_oeffne(f"http://127.0.0.1:{server.web_port}{pfad}") as r:
        return json.load(r)


def warte_auf_angebot(b, sekunden=FRIST):
    return b.warte_auf(f"(() => {{ const a = {ANGEBOT_JS};"
                       " return (a.ende || a.wuerfeln || a.ziehbar.length) ? a : null; })()",
                       sekunden)


def spiele_zuege(b, wie, zuege=None, sekunden=240):
    """Plays the browser player's turns with `wie` (klick, tipp) until the game is over, or
    `zuege` pieces have moved; the number of moves made."""
    frist = time.monotonic() + sekunden
    gezogen = 0
    while zuege is None or gezogen < zuege:
        pruefe(time.monotonic() < frist, f"not done within {sekunden} s ({gezogen} moves)")
        a = warte_auf_angebot(b)
        if a["ende"]:
            return gezogen
        if a["ziehbar"]:
            i, (x, y) = a["ziehbar"][gezogen % len(a["ziehbar"])]
            # A piece struck home a moment ago may still glide there: a person waits for it.
            b.pumpe(0.05)
            if b.werte(ANGEBOT_JS)["ziehbar"] != a["ziehbar"]:
                continue
            (b.tippe_bei if wie == "tipp" else b.klicke_bei)(x, y)
            # Once the move is made, no piece is offered until the next roll. (Its cell says
            # less: with instant bots the piece may be struck home before the page looks.)
            b.warte_auf("document.querySelectorAll('#figuren g.figur.ziehbar').length === 0")
            gezogen += 1
        elif a["wuerfeln"]:
            (b.tippe_bei if wie == "tipp" else b.klicke_bei)(*a["wuerfeln"])
            b.pumpe(0.05)
    return gezogen


def fall_allein(server, b, bilder):
    # One browser player against three bots, by clicks from the name to the result.
    basis = f"http://127.0.0.1:{server.web_port}"
    tritt_bei(b, basis, "Anna")
    pruefe(b.werte("document.getElementById('sitze').textContent").count("KI / Bot") == 3,
           "the lobby does not show three free seats")
    pruefe("DU (Mensch)" in b.werte("document.getElementById('sitze').textContent"),
           "the lobby does not show the player's own seat")
    if bilder:
        b.bild(os.path.join(bilder, "spielen-lobby.png"))
    klicke(b, "#starten")
    b.warte_auf(ZEIGT.format("'spiel'"))
    pruefe(b.werte("document.getElementById('du-bist').textContent") == "Du bist: GELB",
           "no 'Du bist: GELB'")
    gezogen = spiele_zuege(b, "klick")
    pruefe(gezogen >= 4, f"only {gezogen} moves in a whole game")
    b.warte_auf(ZEIGT.format("'ergebnis'"))
    zeilen = b.warte_auf("[...document.querySelectorAll('#ergebnisliste li')].map(l => l.textContent)")
    pruefe(len(zeilen) == 4 and any("Anna" in z for z in zeilen), f"result: {zeilen}")
    pruefe(b.werte("document.getElementById('am-zug').textContent") == "SPIEL BEENDET",
           "no 'SPIEL BEENDET'")
    pruefe("SPIEL BEENDET" in b.werte("document.getElementById('ansage').textContent"),
           "the end was not announced")
    if bilder:
        b.bild(os.path.join(bilder, "spielen-ende.png"))


def fall_gemischt(server, b, bilder):
    # A desktop-protocol player and a browser player at one table: the same lobby, each other's
    # moves and chat lines.
    basis = f"http://127.0.0.1:{server.web_port}"
    tom = Spieler(server.port, "Tom")
    tritt_bei(b, basis, "Wanda")
    b.warte_auf("document.getElementById('sitze').textContent.includes('TomSpieler (Bereit)')")
    pruefe(tom.zustand()["spieler_namen"]["GRUEN"] == "Wanda", "Tom does not see Wanda")
    pruefe(b.werte(ZEIGT.format("'warte-start'")), "the second seat is not told who starts")
    tom.starte()
    b.warte_auf(ZEIGT.format("'spiel'"))

    tom.frage({"typ": "CHAT", "text": "Hallo Wanda"})
    b.warte_auf("document.getElementById('chat').textContent.includes('Tom: Hallo Wanda')")
    klicke(b, "#chat-text")
    b.schreibe("Hallo Tom")
    b.taste("Enter")
    frist = time.monotonic() + FRIST
    while "Wanda: Hallo Tom" not in tom.zustand()["chat_nachrichten"]:
        pruefe(time.monotonic() < frist, "Tom never saw Wanda's chat line")
        time.sleep(0.02)

    # Tom's moves show on Wanda's board; Wanda's moves (by clicks) show in Tom's record. The
    # test plays Tom between looks at the page; the bots wait long enough for both.
    tom_zog = wanda_zog = False
    frist = time.monotonic() + 120
    while not (tom_zog and wanda_zog):
        pruefe(time.monotonic() < frist, f"moves: Tom {tom_zog}, Wanda {wanda_zog}")
        tom.zustand()
        pruefe(not tom.stand["spiel_beendet"], "the game ended first")
        if tom.am_zug():
            vorher, nachher, _ = tom.spiele_zug()
            if nachher[:4] != vorher[:4]:
                soll = json.dumps([list(z) for z in nachher[:4]]).replace(" ", "")
                b.warte_auf(f"JSON.stringify(({ZELLEN_JS}).slice(0, 4)) === {json.dumps(soll)}")
                tom_zog = True
            continue
        a = b.werte(ANGEBOT_JS)
        if a["ziehbar"]:
            b.klicke_bei(*a["ziehbar"][0][1])
            b.warte_auf("document.querySelectorAll('#figuren g.figur.ziehbar').length === 0")
            # Tom's record and Wanda's board agree on her pieces once they have settled.
            frist_zug = time.monotonic() + FRIST
            while [list(z) for z in (tom.zustand(), tom.positionen())[1]][4:8] != b.werte(
                    ZELLEN_JS)[4:8]:
                pruefe(time.monotonic() < frist_zug, "Tom never saw Wanda's move")
                time.sleep(0.02)
            wanda_zog = True
        elif a["wuerfeln"]:
            b.klicke_bei(*a["wuerfeln"])
        time.sleep(0.02)
    if bilder:
        b.bild(os.path.join(bilder, "spielen-gemischt.png"))


TAP_ZIELE_JS = """[...document.querySelectorAll('button, input, a, #figuren g.ziehbar .flaeche')]
    .filter(e => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden')
    .map(e => { const r = e.getBoundingClientRect();
                return [e.id || e.textContent.trim() || e.tagName, r.width, r.height]; })
    .filter(([_, w, h]) => w < 44 || h < 44)"""
BREIT_JS = "document.documentElement.scrollWidth - document.documentElement.clientWidth"


def fall_telefon(server, b, bilder):
    # A phone held upright: no sideways scrolling on any screen, every control a finger's size,
    # and a tap moves a piece.
    b.als_telefon(360, 740)
    b.bewegung_reduziert()
    basis = f"http://127.0.0.1:{server.web_port}"
    b.oeffne(basis + "/spielen")
    pruefe(b.werte("window.innerWidth") == 360, "the viewport is not 360 px wide")
    for schritt in ("menu", "lobby", "spiel"):
        if schritt == "lobby":
            b.tippe_bei(*mitte_von(b, "#name"))
            b.schreibe("Pia")
            b.tippe_bei(*mitte_von(b, "#verbinden"))
            b.warte_auf(ZEIGT.format("'lobby'"))
        elif schritt == "spiel":
            b.tippe_bei(*mitte_von(b, "#starten"))
            b.warte_auf(ZEIGT.format("'spiel'"))
            warte_auf_angebot(b)
        pruefe(b.werte(BREIT_JS) <= 0, f"{schritt}: the page scrolls sideways")
        gezeigt = b.werte("['menue', 'lobby', 'spiel'].filter(id =>"
                          " document.getElementById(id).getClientRects().length > 0)")
        pruefe(gezeigt == [{"menu": "menue"}.get(schritt, schritt)],
               f"{schritt}: the page shows {gezeigt}")
        klein = b.werte(TAP_ZIELE_JS)
        pruefe(not klein, f"{schritt}: tap targets under 44 px: {klein}")
    pruefe(b.werte("document.getElementById('brett').getBoundingClientRect().right") <= 360,
           "the board does not fit")
    # Taps roll and move, until a piece has moved (with reduced motion it jumps at once).
    pruefe(spiele_zuege(b, "tipp", zuege=2, sekunden=120) == 2, "no piece moved by a tap")
    klein = b.werte(TAP_ZIELE_JS)
    pruefe(not klein, f"tap targets under 44 px while pieces may move: {klein}")
    if bilder:
        b.bild(os.path.join(bilder, "spielen-telefon.png"))


FOKUS_JS = """(() => { const e = document.activeElement;
    if (!e) return null;
    const g = e.closest ? e.closest('#figuren g.figur') : null;
    if (g) return 'figur:' + [...g.parentNode.children].indexOf(g) +
                  (g.classList.contains('ziehbar') ? ':ziehbar' : '');
    return e.id || e.tagName; })()"""


def tab_bis(b, ziele, hoechstens):
    """Presses Tab until the focus is on one of `ziele` (see FOKUS_JS); which one."""
    for _ in range(hoechstens):
        fokus = b.werte(FOKUS_JS)
        if fokus in ziele:
            return fokus
        b.taste("Tab")
    fokus = b.werte(FOKUS_JS)
    pruefe(fokus in ziele, f"{hoechstens} presses of Tab never reach {sorted(ziele)} ({fokus})")
    return fokus


def fall_tastatur(server, b, bilder):
    # The keyboard alone: Tab and typing to join, Enter to start, W to roll, Tab to the pieces
    # that may move and Enter to move one, for a few turns.
    basis = f"http://127.0.0.1:{server.web_port}"
    b.oeffne(basis + "/spielen")
    tab_bis(b, {"name"}, 10)
    b.schreibe("Kai")
    b.taste("Enter")
    b.warte_auf(ZEIGT.format("'lobby'"))
    tab_bis(b, {"starten"}, 10)
    b.taste("Enter")
    b.warte_auf(ZEIGT.format("'spiel'"))

    gezogen = 0
    frist = time.monotonic() + 120
    while gezogen < 3:
        pruefe(time.monotonic() < frist, f"only {gezogen} moves by keyboard in 120 s")
        a = warte_auf_angebot(b)
        pruefe(not a["ende"], "the game ended first")
        if a["wuerfeln"] and not a["ziehbar"]:
            b.taste("w")
            b.pumpe(0.05)
            continue
        # The pieces that may move are reached by Tab (the first has the focus after a roll),
        # and Enter moves the one in focus.
        ziele = {f"figur:{i}:ziehbar" for i, _ in a["ziehbar"]}
        fokus = tab_bis(b, ziele, 30)
        if len(ziele) > 1:
            b.taste("Tab")
            weiter = b.werte(FOKUS_JS)
            pruefe(weiter in ziele, f"Tab from one piece that may move goes to {weiter} (from "
                   f"{fokus}, offer {a}, now {b.werte(ANGEBOT_JS)})" )
            fokus = weiter
        b.taste("Enter")
        # Made: no piece is offered until the next roll (see spiele_zuege).
        b.warte_auf("document.querySelectorAll('#figuren g.figur.ziehbar').length === 0")
        gezogen += 1
    ansage = b.werte("document.getElementById('ansage').textContent")
    pruefe("am Zug" in ansage or "würfelt" in ansage or "zieht" in ansage,
           f"nothing announced: {ansage!r}")


def axe(b, wo):
    """The accessibility findings of weight serious or critical on the page as it is now."""
    if not os.path.exists(AXE):
        raise Fehler(f"{AXE} is missing: run scripts/install-deps (npm ci in tests/browser)")
    with open(AXE) as f:
        b.werte(f.read() + "\n;0")
    r = b.rufe("Runtime.evaluate", awaitPromise=True, returnByValue=True,
               expression="axe.run(document, {resultTypes: ['violations']}).then(r =>"
               " r.violations.filter(v => ['serious', 'critical'].includes(v.impact))"
               ".map(v => v.id + ' (' + v.impact + '): ' + v.nodes.map(n => n.target.join(' '))"
               ".slice(0, 5).join(', ')))")
    pruefe("exceptionDetails" not in r, f"{wo}: axe failed: {r.get('exceptionDetails')}")
    funde = r["result"]["value"]
    pruefe(not funde, f"{wo}: " + "; ".join(funde))


def fall_zugang(server, b, bilder):
    # axe-core on the start page, a running game's spectator page and the play page's three
    # screens: no serious or critical finding.
    basis = f"http://127.0.0.1:{server.web_port}"
    b.oeffne(basis + "/")
    axe(b, "start page")
    tritt_bei(b, basis, "Ada")
    axe(b, "play page, lobby")
    klicke(b, "#starten")
    b.warte_auf(ZEIGT.format("'spiel'"))
    warte_auf_angebot(b)
    spiele_zuege(b, "klick", zuege=1, sekunden=60)
    # With lines in the chat: the log's markup is scanned too.
    klicke(b, "#chat-text")
    b.schreibe("Hallo")
    b.taste("Enter")
    b.warte_auf("document.getElementById('chat').textContent.includes('Ada: Hallo')")
    warte_auf_angebot(b)
    axe(b, "play page, game")
    nummer = spiel_nummer(b, server, "Ada")
    b.oeffne(f"{basis}/spiel/{nummer}")
    b.warte_auf("document.querySelectorAll('#figuren g.figur').length === 16")
    axe(b, "spectator page")
    b.oeffne(basis + "/spielen")
    axe(b, "play page, menu")


class FremdeSeite:
    """A page of another origin (its own port) that tries to play on the server's WebSocket in
    its visitor's name, and writes what became of it into its title."""

    def __init__(self, web_port):
        seite = ("<!doctype html><title>...</title><script>"
                 f"const ws = new WebSocket('ws://127.0.0.1:{web_port}/spielen/ws');"
                 "ws.onopen = () => { document.title = 'offen'; ws.send('{\"name\": \"Opfer\"}'); };"
                 "ws.onclose = (e) => { if (document.title !== 'offen')"
                 " document.title = 'abgewiesen ' + e.code; };"
                 "</script>").encode()

        class Antwort(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(seite)))
                self.end_headers()
                self.wfile.write(seite)

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Antwort)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def fall_sicherheit(server, b, bilder):
    # A foreign page is refused; a hostile name stays text; a dropped connection rejoins.
    fremd = FremdeSeite(server.web_port)
    try:
        b.oeffne(f"http://127.0.0.1:{fremd.port}/")
        titel = b.warte_auf("document.title.startsWith('abgewiesen') || document.title === 'offen'"
                            " ? document.title : ''")
        pruefe(titel.startswith("abgewiesen"), f"a foreign page could play: {titel}")
        pruefe('join "Opfer"' not in server.text(), "the foreign page's player joined")
    finally:
        fremd.stop()

    proxy = Proxy(server.web_port)
    try:
        basis = f"http://127.0.0.1:{proxy.port}"
        boese = '<img src=x onerror="alert(1)">'
        tritt_bei(b, basis, boese)
        sitze = b.werte("[...document.querySelectorAll('#sitze .sitz-name')].map(e => e.textContent)")
        pruefe(sitze[0] == boese, f"the hostile name does not show as text: {sitze}")
        pruefe(b.werte("document.querySelectorAll('#sitze img').length") == 0,
               "the hostile name made markup")
        klicke(b, "#starten")
        b.warte_auf(ZEIGT.format("'spiel'"))
        nummer = spiel_nummer(b, server, boese)

        # The connection drops: the page says so, connects again and gets its seat back.
        proxy.cut(False)
        b.warte_auf(ZEIGT.format("'verbindung'"))
        b.warte_auf("!(" + ZEIGT.format("'verbindung'") + ")")
        pruefe(b.werte("document.getElementById('du-bist').textContent") == "Du bist: GELB",
               "the page did not come back to its seat")
        frist = time.monotonic() + FRIST
        while True:
            plaetze = api(server, f"/api/spiel/{nummer}")["plaetze"]
            if plaetze[0]["name"] == boese and plaetze[0]["art"] == "mensch":
                break
            pruefe(time.monotonic() < frist, f"the seat is not the player's again: {plaetze}")
            time.sleep(0.05)
        pruefe(spiele_zuege(b, "klick", zuege=1, sekunden=60) == 1, "no move after the rejoin")
        pruefe(not b.dialoge(), "a dialog opened")
    finally:
        proxy.stop()


class Halter(Proxy):
    """A relay whose browser side halte() cuts while the server's side stays open and silent, as
    when a phone changes networks: the page sees its socket end, the server hears nothing. What
    the server still sends there goes nowhere; `geschlossen` counts the held game connections
    (the page's WebSockets, not its HTTP requests) that the server has closed since."""

    def __init__(self, ziel_port):
        self.gehalten = set()
        self.gekappt = set()
        self.spiel = set()  # the server's side of each WebSocket to /spielen/ws
        self.geschlossen = 0
        super().__init__(ziel_port)

    def _pumpe(self, von, nach):
        erstes = True
        try:
            while daten := von.recv(65536):
                if erstes and daten.startswith(b"GET /spielen/ws "):
                    self.spiel.add(nach)
                erstes = False
                if von not in self.gehalten:
                    nach.sendall(daten)
        except OSError:
            pass
        if von in self.gehalten:
            with self.lock:
                self.geschlossen += von in self.spiel
            von.close()
        elif von not in self.gekappt and nach not in self.gehalten:
            for s in (von, nach):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def halte(self):
        with self.lock:
            alle, self.verbindungen = self.verbindungen, []
        # Relayed in pairs, the browser's side first; the server's is held before the browser's
        # goes, so that nothing the server sends meanwhile tears it down.
        self.gehalten.update(alle[1::2])
        for s in alle[0::2]:
            self.gekappt.add(s)
            try:
                s.shutdown(socket.SHUT_RDWR)
                s.close()
            except OSError:
                pass


def warte_bis(bedingung, was):
    frist = time.monotonic() + FRIST
    while not bedingung():
        pruefe(time.monotonic() < frist, was)
        time.sleep(0.02)


def fall_rueckkehr(server, b, bilder):
    # The page's socket ends while the server still holds its connection: the page comes back
    # with the seat's token, at once in its seat, nobody told it had gone, and the server closes
    # the old connection. A reload in the same tab offers the name again and takes the seat
    # back; a join with the token in another window takes the seat, and the page says so and
    # stays away.
    halter = Halter(server.web_port)
    try:
        basis = f"http://127.0.0.1:{halter.port}"
        tritt_bei(b, basis, "Rita")
        klicke(b, "#starten")
        b.warte_auf(ZEIGT.format("'spiel'"))
        nummer = spiel_nummer(b, server, "Rita")

        halter.halte()
        b.warte_auf(ZEIGT.format("'verbindung'"))
        b.warte_auf("!(" + ZEIGT.format("'verbindung'") + ")")
        pruefe(b.werte(ZEIGT.format("'spiel'")) and
               b.werte("document.getElementById('du-bist').textContent") == "Du bist: GELB",
               "the page did not come back to its seat")
        warte_bis(lambda: halter.geschlossen == 1, "the server kept the old connection")
        log = server.text()
        pruefe('rejoin "Rita" seat 0 GELB with its token' in log, "no rejoin by the token")
        pruefe("leave" not in log, "the server saw the player leave")
        pruefe("gegangen" not in b.werte("document.getElementById('chat').textContent"),
               "the chat says the player had gone")
        plaetze = api(server, f"/api/spiel/{nummer}")["plaetze"]
        pruefe(plaetze[0]["art"] == "mensch", f"the seat is a bot's: {plaetze}")
        pruefe(spiele_zuege(b, "klick", zuege=1, sekunden=60) == 1, "no move after the return")

        b.oeffne(basis + "/spielen")
        pruefe(b.werte("document.getElementById('name').value") == "Rita",
               "the reload does not offer the name again")
        klicke(b, "#verbinden")
        b.warte_auf(ZEIGT.format("'spiel'"))
        pruefe(b.werte("document.getElementById('du-bist').textContent") == "Du bist: GELB",
               "the reload did not take the seat back")

        marke = b.werte("JSON.parse(sessionStorage.getItem('zwirbelbahn-platz')).token")
        anderes = websocket.create_connection(
            f"ws://127.0.0.1:{server.web_port}/spielen/ws", timeout=10,
            origin=f"http://127.0.0.1:{server.web_port}")
        try:
            anderes.send(json.dumps({"name": "Rita", "token": marke}))
            pruefe(json.loads(anderes.recv())["meine_farbe"] == "GELB",
                   "the other window did not get the seat")
            b.warte_auf(ZEIGT.format("'menue'") + " && " + ZEIGT.format("'fehler'"))
            text = b.werte("document.getElementById('fehler').textContent")
            pruefe("anderen Fenster" in text, f"the page says: {text!r}")
            b.pumpe(1.5)  # past the page's first retry, had it made one
            pruefe(server.text().count("with its token") == 2, "the page took the seat back")
            if bilder:
                b.bild(os.path.join(bilder, "spielen-anderes-fenster.png"))
        finally:
            anderes.close()
        pruefe(not b.dialoge(), "a dialog opened")
    finally:
        halter.stop()


# The chat's lines as the log region holds them, and how many of them the page added since
# the last call of CHAT_ALT_JS (a screen reader reads those).
CHAT_JS = "[...document.querySelectorAll('#chat[role=log] > p')].map(p => p.textContent)"
CHAT_NEU_JS = "[...document.querySelectorAll('#chat > p')].filter(p => !p.zbAlt).length"
CHAT_ALT_JS = "document.querySelectorAll('#chat > p').forEach(p => { p.zbAlt = true; }), 0"


def warte_auf_chat(b, soll, was):
    """Waits until the page's chat holds exactly the lines `soll()` gives (asked anew each time,
    as a server's record may change meanwhile)."""
    frist = time.monotonic() + FRIST
    while True:
        zeilen = soll()
        ist = b.werte(CHAT_JS)
        if ist == zeilen:
            return
        pruefe(time.monotonic() < frist, f"{was}: the page's chat is {ist}, not {zeilen}")
        b.pumpe(0.02)


def fall_chat(server, b, bilder):
    # Every chat line shows, a line equal to the one before it too, and so does a reply that
    # brings several. Against the real server first: a desktop player and the page's player
    # each repeat a line, then the desktop player sends two lines at once that end as the last
    # one shown did.
    basis = f"http://127.0.0.1:{server.web_port}"
    tom = Spieler(server.port, "Tom")
    tritt_bei(b, basis, "Wanda")
    tom.starte()
    b.warte_auf(ZEIGT.format("'spiel'"))

    def wanda(text):
        klicke(b, "#chat-text")
        b.schreibe(text)
        b.taste("Enter")

    schritte = [("Wanda", ["hallo"]), ("Wanda", ["hallo"]), ("Tom", ["hallo"]), ("Tom", ["hallo"]),
                ("Tom", ["na?", "hallo"])]
    for wer, texte in schritte:
        for text in texte:
            if wer == "Wanda":
                wanda(text)
            else:
                tom.frage({"typ": "CHAT", "text": text})
        warte_auf_chat(b, lambda: tom.zustand()["chat_nachrichten"], f"{wer}: {texte}")
    if bilder:
        b.bild(os.path.join(bilder, "spielen-chat.png"))

    # Then views the real server cannot be made to give at once, from a server the test plays:
    # a gap longer than the view (the log holds what the view holds), and a new game, whose
    # numbers start again or whose lines differ from those shown under the same numbers. The
    # lines are numbers n-k+1 to n of the game's chat; only lines not shown before are added.
    record = tom.zustand()
    unechter_server.richte_ein(b)
    b.oeffne(basis + "/spielen")
    unechter_server.setze(b, dict(record, chat_nachrichten=[], chat_neueste_nr=0))
    klicke(b, "#name")
    b.schreibe("Wanda")
    klicke(b, "#verbinden")
    b.warte_auf(ZEIGT.format("'spiel'"))

    def zeilen(wer, von, bis):
        return [f"{wer}: {n}" for n in range(von, bis + 1)]

    # (what, the view's lines, the newest one's number, how many lines the page adds)
    ansichten = [
        ("a first line", ["Ada: hallo"], 1, 1),
        ("the same line again", ["Ada: hallo", "Ada: hallo"], 2, 1),
        ("nothing new", ["Ada: hallo", "Ada: hallo"], 2, 0),
        ("a gap longer than the view", zeilen("Bo", 151, 250), 250, 100),
        ("one more, equal to the one before", zeilen("Bo", 152, 250) + ["Bo: 250"], 251, 1),
        ("a new game, its numbers from 1", ["Cy: neu"], 1, 1),
        ("a new game, other lines under the same numbers", zeilen("Di", 1, 3), 3, 3),
    ]
    for was, ansicht, nr, neu in ansichten:
        b.werte(CHAT_ALT_JS)
        unechter_server.setze(b, dict(record, chat_nachrichten=ansicht, chat_neueste_nr=nr))
        warte_auf_chat(b, lambda: ansicht, was)
        unechter_server.nach_antworten(b, 3)  # and it stays so
        pruefe(b.werte(CHAT_JS) == ansicht, f"{was}: the chat changed again: {b.werte(CHAT_JS)}")
        pruefe(b.werte(CHAT_NEU_JS) == neu,
               f"{was}: {b.werte(CHAT_NEU_JS)} lines added for a screen reader, not {neu}")


def gut(basis, k):
    """The k-th good record of fall_unlesbar: every k its own die, piece 0 on another cell and a
    chat line of its own."""
    r = copy.deepcopy(basis)
    r["spieler_namen"]["GELB"] = "Ada"
    r["wuerfel_wert"] = k % 6 + 1
    r["figuren"][0]["raster_pos"] = r["figuren"][4 + k % 12]["haus_pos"]
    r["chat_nachrichten"] = [f"Ada: weiter {n}" for n in range(max(1, k - 2), k + 1)]
    r["chat_neueste_nr"] = k
    return r


WEG = object()  # the key is left out


def mit(**felder):
    """An unreadable reply made from a good record: the record with these keys replaced (by a
    function of the key's value, where one is given) or left out (WEG)."""
    def antwort(r):
        x = copy.deepcopy(r)
        for key, wert in felder.items():
            wert = wert(x[key]) if callable(wert) else wert
            if wert is WEG:
                x.pop(key, None)
            else:
                x[key] = wert
        return json.dumps(x)
    return antwort


def nur(text):
    return lambda r: text


UNLESBAR = [
    ("a piece that is null", mit(figuren=lambda f: f[:3] + [None] + f[4:])),
    ("placings that are no objects", mit(spiel_beendet=True, platzierungen=[5, "x", None, []])),
    ("arrays missing", mit(figuren=WEG, platzierungen=WEG, chat_nachrichten=WEG, ziehbar=WEG,
                           spieler_namen=WEG, ist_bot=WEG)),
    ("every value of a wrong type",
     mit(spiel_gestartet="ja", spiel_beendet=1, aktueller_spieler_idx="GELB", wuerfel_wert={},
         spieler_namen=["Ada"], ist_bot="nein", figuren={"0": None}, platzierungen={},
         chat_nachrichten="hallo", chat_neueste_nr=-3, zug_offen="ja", ziehbar=[None, "x"])),
    ("a piece whose cells are none",
     mit(figuren=lambda f: [dict(f[0], raster_pos="A1", haus_pos=[None, 2])] + f[1:])),
    ("a move offered for a piece that is null",
     mit(aktueller_spieler_idx=0, zug_offen=True, ziehbar=[0], figuren=lambda f: [None] + f[1:])),
    ("chat lines that are no text", mit(chat_nachrichten=[{"a": 1}, None], chat_neueste_nr=9)),
    ("a chat number that cannot be", mit(chat_neueste_nr=10**30)),
    ("no JSON", nur("{kaputt")),
    ("a list", nur("[1, 2]")),
    ("null", nur("null")),
    ("a number", nur("17")),
]


# Whether the page shows its notice of a reply it could not read.
HINWEIS_JS = "(e => !!e && !e.classList.contains('versteckt'))(document.getElementById('unlesbar'))"
# Every text the live region is given from now on, in order.
ANSAGEN_JS = """(() => { window.zbAnsagen = [];
    const a = document.getElementById('ansage');
    new MutationObserver(() => zbAnsagen.push(a.textContent))
        .observe(a, {childList: true, characterData: true, subtree: true}); })(), 0"""


def zeigt(b, r, was):
    """Waits until the page shows the record r: its chat, its die and piece 0's cell."""
    soll = [r["chat_nachrichten"], WUERFEL[r["wuerfel_wert"] - 1], r["figuren"][0]["raster_pos"]]
    ist_js = f"[{CHAT_JS}, document.getElementById('wuerfel').textContent, ({ZELLEN_JS})[0]]"
    frist = time.monotonic() + FRIST
    while (ist := b.werte(ist_js)) != soll:
        pruefe(time.monotonic() < frist, f"{was}: the page stopped at {ist}, not {soll}")
        b.pumpe(0.02)


WUERFEL = ["⚀", "⚁", "⚂", "⚃", "⚄", "⚅"]


def fall_unlesbar(server, b, bilder):
    # Replies the page cannot read (a piece that is null, a placing that is no object, arrays
    # missing, values of wrong types, text that is no JSON) from a server the test plays: the
    # page skips them and shows the next good record, says so once on the page and in the live
    # region, and after a join reply it cannot read on a reconnect connects again.
    ada = Spieler(server.port, "Ada")
    ada.starte()
    basis = ada.zustand()
    ada.sock.close()
    unechter_server.richte_ein(b)
    b.oeffne(f"http://127.0.0.1:{server.web_port}/spielen")
    unechter_server.setze(b, gut(basis, 0))
    b.werte(ANSAGEN_JS)
    klicke(b, "#name")
    b.schreibe("Ada")
    klicke(b, "#verbinden")
    zeigt(b, gut(basis, 0), "the first record")
    pruefe(not b.werte(HINWEIS_JS), "a notice before anything went wrong")

    # Each unreadable reply is the good record before it with a fault, and the next good record
    # follows it.
    for k, (was, antwort) in enumerate(UNLESBAR, 1):
        unechter_server.einmal(b, antwort(gut(basis, k - 1)))
        unechter_server.setze(b, gut(basis, k))
        zeigt(b, gut(basis, k), was)
        pruefe(b.werte(HINWEIS_JS), f"{was}: no notice")
    hinweis = b.werte("document.getElementById('unlesbar').textContent")
    gesagt = b.werte(f"zbAnsagen.filter(a => a.includes({json.dumps(hinweis)})).length")
    pruefe(gesagt == 1, f"the notice {hinweis!r} was told {gesagt} times")
    if bilder:
        b.bild(os.path.join(bilder, "spielen-unlesbar.png"))

    # The connection drops, and the join reply of the next one holds no seat: without one the
    # page cannot play, so it connects again, and plays on with the seat the next join gives.
    unechter_server.beitritte(b, json.dumps({"meine_farbe": "LILA", "state": 5}))
    unechter_server.setze(b, gut(basis, 99))
    b.werte("window.zbUnecht.trenne()")
    b.warte_auf("window.zbUnecht.verbindungen === 3")
    zeigt(b, gut(basis, 99), "after the join reply without a seat")
    pruefe(not b.werte(ZEIGT.format("'verbindung'")), "still 'Verbindung unterbrochen'")
    pruefe(b.werte("document.getElementById('du-bist').textContent") == "Du bist: GELB",
           "the page did not come back to its seat")


FAELLE = {
    "allein": (fall_allein, 0),
    "gemischt": (fall_gemischt, 1500),
    "telefon": (fall_telefon, 0),
    "tastatur": (fall_tastatur, 0),
    "zugang": (fall_zugang, 0),
    "sicherheit": (fall_sicherheit, 0),
    "rueckkehr": (fall_rueckkehr, 0),
    "chat": (fall_chat, 3600000),
    "unlesbar": (fall_unlesbar, 3600000),
}


def main():
    args = aufruf(FAELLE)
    fall, bot_pause = FAELLE[args.fall]
    return fuehre_aus(args.fall, fall, Server(args.server, bot_pause), args.bilder)


if __name__ == "__main__":
    sys.exit(main())

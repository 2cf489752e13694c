# SPDX-License-Identifier: MIT
"""The web side's pages in a real browser: the real server with test players speaking the game
protocol, and headless Chromium reading the pages as a spectator would.

Usage: browser_test.py SERVER CASE [--bilder DIR]
  CASE: navigation | brett | zug | unterbrechung | namen | verlauf | rangliste | viele |
        ohne_analyse
  --bilder DIR  also save screenshots of the pages there
"""
import argparse
import json
import os
import random
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

from browser import Browser, Fehler, FRIST

REIHENFOLGE = ["GELB", "GRUEN", "ROT", "BLAU"]
FELD = 72  # the board's cell size in pixels: a cell's centre is cell * 72 + 36
AM_ZUG_RING = "rgb(241,196,15)"
BOESE_NAMEN = ["<script>alert(1)</script>", '"><img src=x onerror=alert(1)>']


def mitte(zelle):
    return [zelle[0] * FELD + FELD // 2, zelle[1] * FELD + FELD // 2]


class Server:
    def __init__(self, programm, bot_pause_ms, zustand="none", zusatz=()):
        self.log = tempfile.NamedTemporaryFile("w+", prefix="zb-server-", suffix=".log")
        self.prozess = subprocess.Popen(
            [programm, "--state", zustand, "--listen", "127.0.0.1", "--port", "0",
             "--http", "127.0.0.1:0", "--bot-delay-ms", str(bot_pause_ms), *zusatz],
            stdout=self.log, stderr=subprocess.STDOUT,
        )
        frist = time.monotonic() + 10
        self.port = self.web_port = None
        while self.port is None or self.web_port is None:
            if self.prozess.poll() is not None or time.monotonic() > frist:
                raise Fehler("the server did not come up:\n" + self.text())
            text = self.text()
            if m := re.search(r"listening on [^ ]*:(\d+)", text):
                self.port = int(m.group(1))
            if m := re.search(r"web side on http://127\.0\.0\.1:(\d+)/", text):
                self.web_port = int(m.group(1))
            time.sleep(0.02)

    def text(self):
        with open(self.log.name) as f:
            return f.read()

    def stop(self):
        self.prozess.terminate()
        try:
            self.prozess.wait(10)
        except subprocess.TimeoutExpired:
            self.prozess.kill()
            self.prozess.wait()


class Spieler:
    """A player without a window: each message a 4-byte big-endian length and JSON."""

    def __init__(self, port, name):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        # A roll or move has no reply and the poll follows at once: without this, the poll
        # would wait for the acknowledgement of the roll, up to 40 ms each time.
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        antwort = self.frage({"name": name})
        self.farbe = antwort["meine_farbe"]
        self.idx = REIHENFOLGE.index(self.farbe)
        self.stand = antwort["state"]
        self.zufall = random.Random(name)  # the same choices in every run

    def sende(self, nachricht):
        daten = json.dumps(nachricht).encode()
        self.sock.sendall(struct.pack(">I", len(daten)) + daten)

    def _genau(self, n):
        daten = b""
        while len(daten) < n:
            stueck = self.sock.recv(n - len(daten))
            if not stueck:
                raise ConnectionError("the server closed the connection")
            daten += stueck
        return daten

    def frage(self, nachricht):
        self.sende(nachricht)
        (laenge,) = struct.unpack(">I", self._genau(4))
        return json.loads(self._genau(laenge))

    def zustand(self):
        self.stand = self.frage({"typ": "GET_STATE"})
        return self.stand

    def starte(self):
        self.stand = self.frage({"typ": "START_GAME"})

    def am_zug(self):
        s = self.stand
        return s["spiel_gestartet"] and not s["spiel_beendet"] and (
            s["aktueller_spieler_idx"] == self.idx)

    def positionen(self):
        return [f["raster_pos"] for f in self.stand["figuren"]]

    def spiele_zug(self):
        """On turn: rolls, then tries its pieces in a random order until one moves, like a
        player who does not think (the analysis finds its blunders). The pieces' cells before
        and after, and when the move that changed them was sent (None when none moved)."""
        vorher = self.positionen()
        self.sende({"typ": "WUERFELN"})
        self.zustand()
        gesendet = None
        for figur in self.zufall.sample(range(4), 4):
            if not self.am_zug() or self.positionen() != vorher:
                break
            gesendet = time.monotonic()
            self.sende({"typ": "FIGUR_ZUG", "figur_idx": self.idx * 4 + figur})
            self.zustand()
        nachher = self.positionen()
        return vorher, nachher, (gesendet if nachher != vorher else None)

    def warte_auf_zug(self, sekunden=20):
        frist = time.monotonic() + sekunden
        while not self.am_zug():
            if self.stand["spiel_beendet"]:
                return False
            if time.monotonic() > frist:
                raise Fehler(f"{self.farbe} never came on turn")
            time.sleep(0.005)
            self.zustand()
        return True


class Proxy:
    """A TCP relay between browser and server that the test can cut: cut() ends every relayed
    connection, and while blocked every new one is closed as soon as it comes."""

    def __init__(self, ziel_port):
        self.ziel = ziel_port
        self.gesperrt = False
        self.verbindungen = []
        self.lock = threading.Lock()
        self.hoerer = socket.create_server(("127.0.0.1", 0))
        self.port = self.hoerer.getsockname()[1]
        threading.Thread(target=self._nimm_an, daemon=True).start()

    def _nimm_an(self):
        while True:
            try:
                a, _ = self.hoerer.accept()
            except OSError:
                return
            if self.gesperrt:
                a.close()
                continue
            try:
                b = socket.create_connection(("127.0.0.1", self.ziel))
            except OSError:
                a.close()
                continue
            with self.lock:
                self.verbindungen += [a, b]
            for von, nach in ((a, b), (b, a)):
                threading.Thread(target=self._pumpe, args=(von, nach), daemon=True).start()

    @staticmethod
    def _pumpe(von, nach):
        try:
            while daten := von.recv(65536):
                nach.sendall(daten)
        except OSError:
            pass
        for s in (von, nach):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self, sperren):
        self.gesperrt = sperren
        with self.lock:
            alle, self.verbindungen = self.verbindungen, []
        for s in alle:
            try:
                s.shutdown(socket.SHUT_RDWR)
                s.close()
            except OSError:
                pass

    def stop(self):
        self.hoerer.close()
        self.cut(True)


# What the page shows, read from its drawing.
FIGUREN_JS = """[...document.querySelectorAll('#figuren g.figur')].map(g => {
    const k = g.querySelectorAll('circle');
    return {x: k[0].cx.baseVal.value, y: k[0].cy.baseVal.value, fill: k[0].getAttribute('fill'),
            ring: k[1].getAttribute('stroke'), breite: k[1].getAttribute('stroke-width')};
})"""
PLAETZE_JS = "[...document.querySelectorAll('#plaetze li')].map(li => li.textContent)"


def figuren_js(positionen, nur=None):
    """Whether the pieces on the page (all, or those numbered in `nur`) have settled on the
    centres of their record cells, as an expression for the page."""
    nur = list(range(len(positionen))) if nur is None else nur
    return (f"(() => {{ const soll = {json.dumps([mitte(p) for p in positionen])};"
            f" const ist = {FIGUREN_JS};"
            " return ist.length === soll.length &&"
            f" {json.dumps(nur)}.every(i => ist[i].x === soll[i][0] && ist[i].y === soll[i][1]);"
            " })()")


def figuren_passen(b, positionen, nur=None):
    return b.werte(figuren_js(positionen, nur))


def figuren_zeigen(b, zellen, sekunden=FRIST):
    """Waits until the pieces have settled on the cells wanted."""
    try:
        b.warte_auf(figuren_js(zellen), sekunden)
    except Fehler:
        print("page:", b.werte(FIGUREN_JS), file=sys.stderr)
        print("wanted:", [mitte(p) for p in zellen], file=sys.stderr)
        raise


def pruefe(bedingung, text):
    if not bedingung:
        raise Fehler(text)


def spiel_nummer(b, server, name):
    """The number of the game that shows `name` on the server's list."""
    with urllib_oeffne(f"http://127.0.0.1:{server.web_port}/api/spiele") as r:
        for spiel in json.load(r)["spiele"]:
            if any(p["name"] == name for p in spiel["plaetze"]):
                return spiel["nummer"]
    raise Fehler(f"no game with {name} on /api/spiele")


def urllib_oeffne(url):
    """A request of the test's own to the web side. A replay is built with the evaluation's
    chances at every step, which the sanitizer builds make slow on a busy machine: half a minute
    is a deadline, not a timing."""
    import urllib.request

    return urllib.request.urlopen(url, timeout=30)


def bis_draussen(spieler, anzahl, sekunden=30):
    """Plays the player's turns until `anzahl` pieces of the board stand outside their yards,
    then waits for its next turn (on which the board keeps still)."""
    frist = time.monotonic() + sekunden
    while True:
        spieler.warte_auf_zug()
        s = spieler.stand
        draussen = sum(f["raster_pos"] != f["haus_pos"] for f in s["figuren"])
        if draussen >= anzahl:
            return
        pruefe(time.monotonic() < frist, f"only {draussen} pieces out after {sekunden} s")
        spieler.spiele_zug()


def fall_navigation(server, b, bilder):
    # The harness itself: right after a navigation, by address or by a click on a link, the
    # very first evaluation reads the new document, loaded and with its scripts run, never the
    # one before it. Round and round a few times, as a race need not show the first time.
    web = f"http://127.0.0.1:{server.web_port}"
    seite = ("[decodeURIComponent(location.pathname), document.readyState, typeof ZB,"
             " document.querySelector('main table').id]")
    # The start page links to the rating list, the rating list back to the start page.
    tabelle = {"/": "spiele", "/rangliste": "rangliste"}
    anderer = {"/": "/rangliste", "/rangliste": "/"}
    for runde in range(6):
        pfad = "/" if runde % 2 else "/rangliste"
        b.oeffne(web + pfad)
        for klick in range(3):
            if klick:
                pfad = anderer[pfad]
                b.folge_link(f"a[href='{pfad}']")
            ist = b.werte(seite)
            pruefe(ist == [pfad, "complete", "object", tabelle[pfad]],
                   f"round {runde}, {klick} clicks after opening: {pfad} reads as {ist}")


def fall_brett(server, b, bilder):
    # The list, open before there is any game, shows the game once it runs, with its seats,
    # and links to its board.
    b.oeffne(f"http://127.0.0.1:{server.web_port}/")
    b.warte_auf("!document.getElementById('leer').classList.contains('versteckt')")
    anna = Spieler(server.port, "Anna")
    anna.starte()
    nummer = spiel_nummer(b, server, "Anna")
    zeile = f"document.querySelector('#spiele tr[data-nummer=\"{nummer}\"]')"
    bis_draussen(anna, 5)
    erwartet = ["Anna", "(Mensch)", "(Bot)", "läuft"]
    try:
        b.warte_auf(f"{json.dumps(erwartet)}.every(t => {zeile}?.textContent.includes(t))")
    except Fehler:
        print("row:", b.werte(f"{zeile}?.textContent"), file=sys.stderr)
        raise
    link = b.werte(zeile + ".querySelector('a').getAttribute('href')")
    pruefe(link == f"/spiel/{nummer}", f"the row links to {link}")
    if bilder:
        b.bild(os.path.join(bilder, "web-liste.png"))

    # The board: every piece on the centre of its record cell, the ones on turn ringed.
    b.folge_link(f'#spiele tr[data-nummer="{nummer}"] a')
    figuren_zeigen(b, anna.positionen())
    figuren = b.werte(FIGUREN_JS)
    for i, f in enumerate(figuren):
        farbe = anna.stand["figuren"][i]["spieler"]
        am_zug = farbe == anna.farbe
        pruefe((f["ring"] == AM_ZUG_RING) == am_zug and (f["breite"] == "3") == am_zug,
               f"piece {i} ({farbe}) has ring {f['ring']} {f['breite']}")
    plaetze = b.werte(PLAETZE_JS)
    pruefe(plaetze[anna.idx].startswith("Anna"), f"seats: {plaetze}")
    pruefe(b.werte(f"document.querySelectorAll('#plaetze li')[{anna.idx}]"
                   ".classList.contains('amzug')"), "the seat on turn is not marked")
    augen = b.werte("document.getElementById('augen').textContent")
    pruefe(augen == str(anna.stand["wuerfel_wert"]), f"die {augen}, record {anna.stand['wuerfel_wert']}")
    if bilder:
        b.bild(os.path.join(bilder, "web-spiel.png"))


def fall_zug(server, b, bilder):
    anna = Spieler(server.port, "Anna")
    anna.starte()
    anna.warte_auf_zug()
    nummer = spiel_nummer(b, server, "Anna")
    b.oeffne(f"http://127.0.0.1:{server.web_port}/spiel/{nummer}")
    b.warte_auf("document.querySelectorAll('#figuren g.figur').length === 16")
    # Until a roll lets a piece move: each move's cells must be on the page within a second
    # of the move, settled after gliding.
    for _ in range(60):
        anna.warte_auf_zug()
        vorher, nachher, gesendet = anna.spiele_zug()
        if gesendet is None:
            continue
        # Only the pieces this move changed: the bots may play on meanwhile. The move must
        # show within a second (its pieces leave their cells), then the glide must end on the
        # new cells; the glide itself takes some 20 frames.
        bewegt = [i for i in range(16) if vorher[i] != nachher[i]]
        los = None
        while not figuren_passen(b, nachher, bewegt):
            dauer = time.monotonic() - gesendet
            if los is None and not figuren_passen(b, vorher, bewegt):
                los = dauer
            pruefe(los is not None or dauer < 1.0,
                   f"the move was not on the page {dauer:.2f} s after it was made")
            pruefe(dauer < 5.0, f"the pieces had not settled {dauer:.2f} s after the move")
            b.pumpe(0.005)
        fertig = time.monotonic() - gesendet
        los = fertig if los is None else los
        pruefe(los < 1.0, f"the move was not on the page {los:.2f} s after it was made")
        print(f"move on the page: gliding after {los:.3f} s, settled after {fertig:.3f} s")
        return
    raise Fehler("no roll in 60 turns let a piece move")


def fall_unterbrechung(server, b, bilder):
    proxy = Proxy(server.web_port)
    try:
        anna = Spieler(server.port, "Anna")
        anna.starte()
        anna.warte_auf_zug()
        nummer = spiel_nummer(b, server, "Anna")
        b.oeffne(f"http://127.0.0.1:{proxy.port}/spiel/{nummer}")
        b.warte_auf("document.querySelectorAll('#figuren g.figur').length === 16")
        hinweis = "!document.getElementById('verbindung').classList.contains('versteckt')"
        pruefe(not b.werte(hinweis), "the page says it lost its connection before it did")
        # Cut, and keep it cut while the game goes on: the page says so.
        proxy.cut(True)
        b.warte_auf(hinweis)
        bewegt = False
        for _ in range(60):
            anna.warte_auf_zug()
            _, _, gesendet = anna.spiele_zug()
            if gesendet is not None:
                bewegt = True
                break
        pruefe(bewegt, "no roll in 60 turns let a piece move")
        anna.warte_auf_zug()  # the board keeps still while she is on turn
        pruefe(not figuren_passen(b, anna.positionen()), "the page changed while cut off")
        # Back again: the latest state, and the notice gone.
        proxy.cut(False)
        b.warte_auf(f"!({hinweis})")
        figuren_zeigen(b, anna.positionen())
    finally:
        proxy.stop()


def fall_namen(server, b, bilder):
    # Two players with hostile names play a whole game against two bots.
    spieler = [Spieler(server.port, name) for name in BOESE_NAMEN]
    spieler[0].starte()
    nummer = spiel_nummer(b, server, BOESE_NAMEN[0])
    b.oeffne(f"http://127.0.0.1:{server.web_port}/")
    zeile = f"document.querySelector('#spiele tr[data-nummer=\"{nummer}\"]')"
    b.warte_auf(zeile + " !== null")
    namen = b.werte(f"[...{zeile}.querySelectorAll('ul.plaetze li')]"
                    ".map(li => li.childNodes[1].textContent)")
    pruefe(namen[:2] == [name + " " for name in BOESE_NAMEN], f"the list shows {namen!r}")
    b.oeffne(f"http://127.0.0.1:{server.web_port}/spiel/{nummer}")
    b.warte_auf("document.querySelectorAll('#plaetze li').length === 4")
    plaetze = b.werte(PLAETZE_JS)
    for i, name in enumerate(BOESE_NAMEN):
        pruefe(plaetze[i] == name + " (Mensch)", f"seat {i} shows {plaetze[i]!r}")
    frist = time.monotonic() + 200
    while not spieler[0].stand["spiel_beendet"]:
        pruefe(time.monotonic() < frist, "the game did not end within 200 s")
        for s in spieler:
            s.zustand()
            if s.am_zug():
                s.spiele_zug()
        time.sleep(0.002)
    try:
        b.warte_auf("!document.getElementById('ergebnis').classList.contains('versteckt')")
    except Fehler:
        print("page:", b.werte("[document.getElementById('zustand').textContent,"
                               " document.getElementById('ergebnis').getAttribute('class')]"),
              b.probleme(), file=sys.stderr)
        raise
    zeilen = b.werte("[...document.querySelectorAll('#platzierungen text')]"
                     ".map(t => t.textContent)")
    for name in BOESE_NAMEN:
        pruefe(any(z.endswith(". Platz: " + name) for z in zeilen),
               f"no placing shows {name!r}: {zeilen}")
    if bilder:
        b.bild(os.path.join(bilder, "web-ergebnis.png"))
    # Only the page's own scripts: the shared one and the page's (the board's, on a game's).
    for seite, skripte in (("/", 2), (f"/spiel/{nummer}", 3)):
        b.oeffne(f"http://127.0.0.1:{server.web_port}{seite}")
        b.warte_auf("document.querySelectorAll('ul.plaetze li').length >= 4")
        zahl = b.werte("[document.querySelectorAll('img').length,"
                       " document.querySelectorAll('script').length]")
        pruefe(zahl == [0, skripte], f"{seite}: img and script elements {zahl}, not [0, {skripte}]")
    # An alert from a name would have opened while its page drew it: before the answers above.
    pruefe(not b.dialoge(), f"a dialog opened: {b.dialoge()}")


def fall_viele(server, b, bilder):
    # A running game, then 1200 players waiting in lobbies, each with a name as long as names
    # go: far more than one list event may carry. The page shows the games the server sends,
    # the running one among them, and counts the rest.
    laeufer = Spieler(server.port, "Läufer")
    laeufer.starte()
    wartende = [Spieler(server.port, "\U0001F3B2" * 24 + f" {i:05d}") for i in range(1200)]
    liste = api(server, "/api/spiele")
    gezeigt, rest = len(liste["spiele"]), liste["weitere"]
    pruefe(0 < gezeigt <= 300 and rest > 0, f"the list holds {gezeigt} games and {rest} more")
    b.oeffne(f"http://127.0.0.1:{server.web_port}/")
    b.warte_auf("!document.getElementById('weitere').classList.contains('versteckt')")
    zeilen = b.werte("document.querySelectorAll('#spiele tbody tr').length")
    pruefe(zeilen == gezeigt, f"the page shows {zeilen} rows of {gezeigt}")
    text = b.werte("document.getElementById('weitere').textContent")
    erwartet = "und " + f"{rest:,}".replace(",", "\u202f") + " weitere Spiele"
    pruefe(text == erwartet, f"the rest reads {text!r}, not {erwartet!r}")
    zustaende = b.werte("[...document.querySelectorAll('#spiele tbody tr td:nth-child(2)')]"
                        ".map(td => td.textContent)")
    pruefe("läuft" in zustaende, "the running game is not on the page")
    if bilder:
        b.werte("document.getElementById('weitere').scrollIntoView({block: 'end'}) || 1")
        b.bild(os.path.join(bilder, "web-start-viele.png"))
    for s in wartende:
        s.sock.close()


def api(server, pfad):
    with urllib_oeffne(f"http://127.0.0.1:{server.web_port}{pfad}") as r:
        return json.load(r)


def spiele_aus(server, namen, sekunden=200, bleiben=False):
    """Humans of these names play a whole game against bots; the game's number and the
    players, who have seen its last state (and stay at it when `bleiben`)."""
    spieler = [Spieler(server.port, name) for name in namen]
    spieler[0].starte()
    frist = time.monotonic() + sekunden
    while not spieler[0].stand["spiel_beendet"]:
        pruefe(time.monotonic() < frist, f"the game did not end within {sekunden} s")
        for s in spieler:
            s.zustand()
            if s.am_zug():
                s.spiele_zug()
        time.sleep(0.002)
    nummer = None
    for spiel in api(server, "/api/spiele")["spiele"]:
        if spiel["plaetze"][0]["name"] == namen[0] and spiel["zustand"] == "beendet":
            nummer = max(nummer or 0, spiel["nummer"])
    pruefe(nummer is not None, "the finished game is not on the list")
    for s in spieler:
        if not bleiben:
            s.sock.close()
    return nummer, spieler


def fall_verlauf(server, b, bilder):
    nummer, spieler = spiele_aus(server, ["Anna", "Bernd"])
    ende = spieler[0].positionen()  # the last board as the players saw it
    log = api(server, f"/api/spiel/{nummer}/protokoll")
    n = len(log["aktionen"])
    pruefe(log["fehler"] is None and len(log["stellungen"]) == n + 1,
           f"log of {n} actions, {len(log['stellungen'])} boards, fehler {log['fehler']!r}")
    # The replay opens on its last step: the board the game ended with.
    b.oeffne(f"http://127.0.0.1:{server.web_port}/spiel/{nummer}")
    b.warte_auf(f"document.getElementById('regler').max === '{n}'")
    figuren_zeigen(b, ende)
    if bilder:
        b.bild(os.path.join(bilder, "web-verlauf-ende.png"))

    # The slider at step k shows the board after k actions, as the server replayed them.
    for k in (0, 1, n // 3, n // 2, n - 1):
        b.werte(f"(() => {{ const r = document.getElementById('regler'); r.value = '{k}';"
                " r.dispatchEvent(new Event('input')); })()")
        figuren_zeigen(b, log["stellungen"][k]["figuren"])
        text = b.werte("document.getElementById('schrittzahl').textContent")
        pruefe(text == f"Schritt {k} von {n}", f"step shown as {text!r}")
    # The step after a roll names it; the die shows it.
    wurf = next(k for k, a in enumerate(log["aktionen"]) if a["art"] == "wurf")
    b.werte(f"(() => {{ const r = document.getElementById('regler'); r.value = '{wurf + 1}';"
            " r.dispatchEvent(new Event('input')); })()")
    a = log["aktionen"][wurf]
    text = b.werte("document.getElementById('beschreibung').textContent")
    pruefe(text == f"{a['farbe']} würfelt {a['augen']}", f"the roll reads {text!r}")
    pruefe(b.werte("document.getElementById('augen').textContent") == str(a["augen"]),
           "the die does not show the roll")

    # The chance plot: one line per colour, one point per step, the four adding up to one.
    punkte = b.werte("[...document.querySelectorAll('#kurven polyline')].map(l =>"
                     " [...l.points].map(p => 1 - p.y / 200))")
    pruefe(len(punkte) == 4, f"{len(punkte)} lines in the plot")
    for linie in punkte:
        pruefe(len(linie) == n + 1, f"a line of {len(linie)} points for {n} actions")
    for k in range(n + 1):
        summe = sum(linie[k] for linie in punkte)
        pruefe(abs(summe - 1) < 1e-3, f"chances at step {k} add up to {summe}")
    # The plot's values are the server's chances (so a line cannot stand in for another).
    for f in range(4):
        for k in range(0, n + 1, max(1, n // 7)):
            pruefe(abs(punkte[f][k] - log["chancen"][k][f]) < 1e-3,
                   f"colour {f} at step {k}: {punkte[f][k]} on the plot, {log['chancen'][k][f]}")
    # Beneath the plot, what its chances assume.
    annahme = b.werte("document.getElementById('annahme').textContent")
    pruefe(annahme == "Die Chancen gehen davon aus, dass alle so stark spielen wie die Bots,"
           " von deren Spielen die Bewertung gelernt hat.", f"beneath the plot: {annahme!r}")
    if bilder:
        b.werte("document.getElementById('regler').value = String("
                f"{n // 2}); document.getElementById('regler').dispatchEvent(new Event('input'))")
        figuren_zeigen(b, log["stellungen"][n // 2]["figuren"])
        b.bild(os.path.join(bilder, "web-verlauf-mitte.png"))

    # The server analyses the game in the background; the page fetches again until it has it.
    # The test players move a random piece that can: most games have a blunder, some not, and
    # then the next game is looked at.
    for versuch in range(5):
        frist = time.monotonic() + 120
        while (log := api(server, f"/api/spiel/{nummer}/protokoll"))["analyse"] != "fertig":
            pruefe(time.monotonic() < frist, f"no analysis within 120 s: {log['analyse']}")
            time.sleep(0.5)
        patzer = log["patzer"]
        hinweis = "" if patzer else "Keine Patzer: jeder Zug war (fast) der beste."
        try:
            b.warte_auf(f"document.getElementById('regler').max === '{len(log['aktionen'])}' &&"
                        f" document.getElementById('analyse-hinweis').textContent === '{hinweis}'"
                        f" && document.querySelectorAll('#patzer button').length === {len(patzer)}")
        except Fehler:
            print("listed:", b.werte("[...document.querySelectorAll('#patzer button')]"
                                     ".map(k => k.textContent)"), "found:", patzer, file=sys.stderr)
            raise
        if patzer:
            break
        nummer, _ = spiele_aus(server, ["Anna", "Bernd"])
        b.oeffne(f"http://127.0.0.1:{server.web_port}/spiel/{nummer}")
    pruefe(patzer, "five games of the test players without a blunder")
    # Choosing a blunder shows the board before it and rings the better move's cell.
    p = patzer[-1]
    b.werte(f"document.querySelectorAll('#patzer button')[{len(patzer) - 1}].click()")
    figuren_zeigen(b, log["stellungen"][p["schritt"]]["figuren"])
    ring = b.werte("(() => { const c = document.getElementById('besser-ring');"
                   " return c && [c.cx.baseVal.value, c.cy.baseVal.value]; })()")
    pruefe(ring == mitte(p["besser_nach"]), f"ring at {ring}, better move to {p['besser_nach']}")
    naechste = log["aktionen"][p["schritt"]]
    pruefe(naechste["art"] == "zug" and naechste["figur"] == p["figur"],
           f"step {p['schritt']} is {naechste}, not the blunder {p}")
    if bilder:
        b.bild(os.path.join(bilder, "web-verlauf-patzer.png"))


def fall_rangliste(server, b, bilder):
    spiele = [spiele_aus(server, ["Anna", "Zoë & <b>"])[0] for _ in range(2)]
    liste = api(server, "/api/rangliste")["spieler"]
    namen = [s["name"] for s in liste]
    pruefe(set(namen) == {"Anna", "Zoë & <b>", "Bot (normal)"}, f"rated names {namen}")
    b.oeffne(f"http://127.0.0.1:{server.web_port}/rangliste")
    b.warte_auf("document.querySelectorAll('#rangliste tbody tr').length === 3")
    zeilen = b.werte("[...document.querySelectorAll('#rangliste tbody tr')].map(tr =>"
                     " [...tr.children].map(td => td.textContent))")
    for zeile, s in zip(zeilen, liste):
        pruefe(zeile == [str(s["rang"]), s["name"], f"{s['wert']:.1f}", f"{s['mu']:.1f}",
                         f"{s['sigma']:.1f}", str(s["spiele"])], f"row {zeile} for {s}")
    if bilder:
        b.bild(os.path.join(bilder, "web-rangliste.png"))
    # Each name's link leads to its page, whose plot has a point for each rated game.
    for i, name in enumerate(namen):
        b.folge_link(f"#rangliste tbody tr:nth-child({i + 1}) a")
        pruefe(b.werte("decodeURIComponent(location.pathname)") == "/spieler/" + name,
               f"the link of {name!r} led to {b.url}")
        b.warte_auf(f"document.getElementById('name').textContent === {json.dumps(name)}")
        spieler = api(server, "/api/spieler/" + urllib_quote(name))
        pruefe(len(spieler["verlauf"]) == spieler["spiele"], f"{name}: history {spieler}")
        punkte = b.werte("document.getElementById('wert-linie').points.numberOfItems")
        pruefe(punkte == spieler["spiele"], f"{name}: {punkte} points for {spieler['spiele']} games")
        plaetze = b.werte("[...document.querySelectorAll('#platzierungen-zahl tbody td')]"
                          ".map(td => Number(td.textContent.replaceAll('.', '')))")
        pruefe(plaetze == spieler["plaetze"] and sum(plaetze) == spieler["spiele"],
               f"{name}: places {plaetze}, {spieler['plaetze']} in the answer")
        pruefe(b.werte("document.getElementById('aeltere').offsetParent === null"),
               f"{name}: a button for older games, though all are shown")
        letzte = b.werte("[...document.querySelectorAll('#letzte tbody tr a')]"
                         ".filter(a => a.pathname.startsWith('/spiel/')).map(a => a.pathname)")
        pruefe(letzte == [f"/spiel/{n}" for n in reversed(spiele)], f"{name}: last games {letzte}")
        if bilder and name.startswith("Zo"):
            b.bild(os.path.join(bilder, "web-spieler.png"))
        b.oeffne(f"http://127.0.0.1:{server.web_port}/rangliste")
        b.warte_auf("document.querySelectorAll('#rangliste tbody tr').length === 3")
    # The start page lists the finished games with links to their replays.
    b.oeffne(f"http://127.0.0.1:{server.web_port}/")
    b.warte_auf("document.querySelectorAll('#beendete tbody tr').length === 2")
    links = b.werte("[...document.querySelectorAll('#beendete tbody tr td:first-child a')]"
                    ".map(a => a.pathname)")
    pruefe(links == [f"/spiel/{n}" for n in reversed(spiele)], f"finished games link {links}")
    if bilder:
        b.bild(os.path.join(bilder, "web-start.png"))


def fall_ohne_analyse(server, b, bilder):
    """A server that keeps no finished game analyses none: the replay of a finished game says
    so once and does not ask again (a page left open must not fetch the whole log for ever)."""
    nummer, spieler = spiele_aus(server, ["Anna", "Bernd"], bleiben=True)
    log = api(server, f"/api/spiel/{nummer}/protokoll")
    pruefe(log["zustand"] == "beendet" and log["analyse"] == "keine",
           f"zustand {log['zustand']!r}, analyse {log['analyse']!r}")
    b.oeffne(f"http://127.0.0.1:{server.web_port}/spiel/{nummer}")
    b.warte_auf("document.getElementById('analyse-hinweis').textContent ==="
                " 'Für dieses Spiel gibt es keine Analyse.'", 10)
    abrufe = ("performance.getEntriesByType('resource')"
              ".filter(e => e.name.endsWith('/protokoll')).length")
    vorher = b.werte(abrufe)
    b.pumpe(6.5)  # longer than the page waits between two looks while an analysis is made
    nachher = b.werte(abrufe)
    pruefe(vorher == 1 and nachher == 1, f"the log was fetched {vorher}, then {nachher} times")
    if bilder:
        b.bild(os.path.join(bilder, "web-verlauf-ohne-analyse.png"))
    for s in spieler:
        s.sock.close()


def urllib_quote(name):
    import urllib.parse

    return urllib.parse.quote(name, safe="")


FAELLE = {
    "navigation": (fall_navigation, 0),
    "brett": (fall_brett, 20),
    "zug": (fall_zug, 700),
    "unterbrechung": (fall_unterbrechung, 300),
    "namen": (fall_namen, 0),
    "verlauf": (fall_verlauf, 0),
    "rangliste": (fall_rangliste, 0),
    "viele": (fall_viele, 3600000),
    "ohne_analyse": (fall_ohne_analyse, 0),
}
# Cases that read the record (finished games, the rating list): their server gets a state file
# of its own.
MIT_DATEI = {"navigation", "verlauf", "rangliste", "ohne_analyse"}
# Further options of a case's server: many players from one address; no finished game kept.
ZUSATZ = {"viele": ["--max-per-address", "5000"], "ohne_analyse": ["--keep-finished-days", "0"]}


def fuehre_aus(name, fall, server, bilder):
    """Runs one case in a fresh browser against `server`, which it stops at the end; the exit
    status. A case fails on its own checks and on any script error or security complaint of
    the pages it read."""
    b = None
    try:
        b = Browser()
        fall(server, b, bilder)
        b.abgleich()
        probleme = b.probleme()
        pruefe(not probleme, "the page reported:\n" + "\n".join(probleme))
        print(f"{name}: ok")
        return 0
    except (Fehler, OSError, KeyError, ValueError, IndexError) as e:
        print(f"FAIL {name}: {e}", file=sys.stderr)
        print("server log:\n" + server.text()[-3000:], file=sys.stderr)
        return 1
    finally:
        if b:
            b.stop()
        server.stop()


def aufruf(faelle):
    """The command line: the server program, the case and where screenshots go."""
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("fall", choices=sorted(faelle))
    parser.add_argument("--bilder")
    return parser.parse_args()


def main():
    args = aufruf(FAELLE)
    fall, bot_pause = FAELLE[args.fall]
    with tempfile.TemporaryDirectory(prefix="zb-browser-state-") as ordner:
        zustand = os.path.join(ordner, "state.sqlite3") if args.fall in MIT_DATEI else "none"
        server = Server(args.server, bot_pause, zustand, ZUSATZ.get(args.fall, ()))
        return fuehre_aus(args.fall, fall, server, args.bilder)


if __name__ == "__main__":
    sys.exit(main())

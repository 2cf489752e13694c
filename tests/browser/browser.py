# SPDX-License-Identifier: MIT
"""Headless Chromium driven over the DevTools protocol, for the web side's tests.

The browser runs in a session of its own, so that stop() ends it with every helper process it
started. Events the page raises (dialogs, console messages, exceptions) are kept in order, so
that a test can look at all of them at the end.

A test reads one document at a time: the one the last navigation (oeffne, folge_link) waited
for until its load event. Every evaluation runs in that document's own JavaScript context, so it
never lands in the document before it, nor in one that replaced it unasked: the browser refuses
those, and the test fails saying so.
"""
import json
import os
import signal
import subprocess
import tempfile
import time
import urllib.request

import websocket

CHROMIUM = "/usr/bin/chromium"


# How long a wait on the page may take before the test fails. Only a failing test waits that
# long; a passing one goes on as soon as the page is there, however loaded the machine.
FRIST = 30


class Fehler(Exception):
    pass


class Browser:
    def __init__(self, breite=1280, hoehe=960):
        self.profil = tempfile.TemporaryDirectory(prefix="zb-browser-")
        self.log = open(os.path.join(self.profil.name, "chromium.log"), "w")
        self.prozess = subprocess.Popen(
            [
                CHROMIUM,
                "--headless=new",
                "--no-sandbox",
                "--remote-debugging-address=127.0.0.1",
                "--remote-debugging-port=0",
                "--user-data-dir=" + self.profil.name,
                "--no-first-run",
                "--no-default-browser-check",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                f"--window-size={breite},{hoehe}",
                "about:blank",
            ],
            stdout=self.log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
        )
        self.naechste_id = 0
        self.ereignisse = []
        # The main frame as the events describe it: its id, the loader of the document it shows
        # (each navigation to a new document has a loader of its own), the loaders whose
        # document has fired its load event, and each frame's default JavaScript context.
        self.rahmen = None
        self.dokument = None
        self.url = "about:blank"
        self.geladen = set()
        self.kontexte = {}
        # The document the test reads: its loader and its context's unique id.
        self.gelesen = (None, None)
        try:
            self.ws = websocket.create_connection(
                self._seite(), timeout=30, suppress_origin=True
            )
            self.rufe("Page.enable")
            self.rufe("Page.setLifecycleEventsEnabled", enabled=True)
            rahmen = self.rufe("Page.getFrameTree")["frameTree"]["frame"]
            self.rahmen, self.dokument = rahmen["id"], rahmen["loaderId"]
            self.geladen.add(self.dokument)  # the first about:blank has long loaded
            # Enabled now, Runtime reports the contexts that exist already, about:blank's too.
            self.rufe("Runtime.enable")
            self.rufe("Log.enable")
            self.gelesen = (self.dokument, self.kontexte.get(self.rahmen))
            self.rufe(
                "Emulation.setDeviceMetricsOverride",
                width=breite,
                height=hoehe,
                deviceScaleFactor=1,
                mobile=False,
            )
        except BaseException:
            self.stop()
            raise

    def _seite(self):
        """The first page's DevTools address, once the browser has written its port."""
        datei = os.path.join(self.profil.name, "DevToolsActivePort")
        frist = time.monotonic() + 30
        while True:
            if self.prozess.poll() is not None:
                raise Fehler(f"chromium ended with {self.prozess.returncode}")
            try:
                with open(datei) as f:
                    port = int(f.readline())
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/json", timeout=5) as r:
                    for ziel in json.load(r):
                        if ziel.get("type") == "page":
                            return ziel["webSocketDebuggerUrl"]
            except (OSError, ValueError):
                pass
            if time.monotonic() > frist:
                raise Fehler("chromium opened no DevTools port within 30 s")
            time.sleep(0.05)

    def _lies(self, timeout):
        self.ws.settimeout(max(timeout, 0.001))
        try:
            return json.loads(self.ws.recv())
        except websocket.WebSocketTimeoutException:
            return None

    def rufe(self, methode, **parameter):
        """One protocol call; its result, or Fehler with the browser's error."""
        self.naechste_id += 1
        nummer = self.naechste_id
        self.ws.send(json.dumps({"id": nummer, "method": methode, "params": parameter}))
        frist = time.monotonic() + 30
        while time.monotonic() < frist:
            nachricht = self._lies(frist - time.monotonic())
            if nachricht is None:
                continue
            if nachricht.get("id") == nummer:
                if "error" in nachricht:
                    raise Fehler(f"{methode}: {nachricht['error']}")
                return nachricht.get("result", {})
            if "method" in nachricht:
                self._ereignis(nachricht)
        raise Fehler(f"{methode}: no answer within 30 s")

    def _ereignis(self, nachricht):
        self.ereignisse.append(nachricht)
        self._verfolge(nachricht["method"], nachricht.get("params", {}))
        # A dialog would block the page: answer it at once, the test fails on it later.
        if nachricht["method"] == "Page.javascriptDialogOpening":
            self.naechste_id += 1
            self.ws.send(
                json.dumps(
                    {
                        "id": self.naechste_id,
                        "method": "Page.handleJavaScriptDialog",
                        "params": {"accept": True},
                    }
                )
            )

    def _verfolge(self, methode, p):
        """Keeps track of the main frame's document and contexts. A navigation clears the old
        document's contexts, then commits the new document (frameNavigated), then creates its
        context; its load event comes after its scripts have run."""
        if methode == "Page.frameNavigated" and p["frame"]["id"] == self.rahmen:
            self.dokument = p["frame"]["loaderId"]
            self.url = p["frame"]["url"]
        elif methode == "Page.lifecycleEvent" and p["frameId"] == self.rahmen:
            if p["name"] == "load":
                self.geladen.add(p["loaderId"])
        elif methode == "Runtime.executionContextCreated":
            k = p["context"]
            if k.get("auxData", {}).get("isDefault"):
                self.kontexte[k["auxData"]["frameId"]] = (k["id"], k["uniqueId"])
        elif methode == "Runtime.executionContextDestroyed":
            weg = p["executionContextId"]
            self.kontexte = {r: k for r, k in self.kontexte.items() if k[0] != weg}
        elif methode == "Runtime.executionContextsCleared":
            self.kontexte = {}

    def _nimm_auf(self, frist):
        """Takes in the next event, if one comes before the deadline."""
        nachricht = self._lies(max(0.0, frist - time.monotonic()))
        if nachricht is not None and "method" in nachricht:
            self._ereignis(nachricht)

    def _lies_neues_dokument(self, ist_es, was):
        """Takes in events until the main frame shows a document that `ist_es(loader)` accepts
        and that has fired its load event, then reads that document from now on."""
        frist = time.monotonic() + FRIST
        while not (
            ist_es(self.dokument)
            and self.dokument in self.geladen
            and self.rahmen in self.kontexte
        ):
            if time.monotonic() > frist:
                raise Fehler(f"{was}: no new document loaded within {FRIST} s (at {self.url})")
            self._nimm_auf(frist)
        self.gelesen = (self.dokument, self.kontexte[self.rahmen][1])

    def pumpe(self, sekunden=0.0):
        """Takes in the events that arrive within the given time."""
        frist = time.monotonic() + sekunden
        while True:
            nachricht = self._lies(max(0.0, frist - time.monotonic()))
            if nachricht is not None and "method" in nachricht:
                self._ereignis(nachricht)
            if nachricht is None and time.monotonic() >= frist:
                return

    def oeffne(self, url):
        """Goes to the address and reads the document it loads. Page.navigate answers before the
        new document is there, so the wait is for that document's own load event."""
        r = self.rufe("Page.navigate", url=url)
        if r.get("errorText"):
            raise Fehler(f"{url}: {r['errorText']}")
        if "loaderId" not in r:
            return  # only the fragment changed: the same document
        self._lies_neues_dokument(lambda dokument: dokument == r["loaderId"], url)

    def folge_link(self, selektor):
        """Clicks the link and reads the document it leads to. The click only asks for the
        navigation; the old document stays until the new one commits, so the wait is for a
        document other than the one clicked in."""
        alt = self.gelesen[0]
        klick = f"(() => {{ const a = document.querySelector({json.dumps(selektor)});"
        klick += " if (!a) return false; a.click(); return true; })()"
        if not self.werte(klick):
            raise Fehler(f"no link {selektor} to click at {self.url}")
        self._lies_neues_dokument(lambda dokument: dokument != alt, f"link {selektor}")

    def werte(self, ausdruck):
        """The value of a JavaScript expression in the document being read (JSON-able)."""
        dokument, kontext = self.gelesen
        ort = {"uniqueContextId": kontext} if kontext else {}
        try:
            if self.dokument != dokument:
                raise Fehler("the document being read is gone")
            r = self.rufe("Runtime.evaluate", expression=ausdruck, returnByValue=True, **ort)
        except Fehler as e:
            if self.dokument == dokument:
                raise
            # A navigation that no oeffne or folge_link waited for: a fault of the test or of
            # the page, never a reason to read some other document instead.
            raise Fehler(f"{ausdruck}: the page went to {self.url} unasked ({e})") from None
        if "exceptionDetails" in r:
            raise Fehler(f"{ausdruck}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def warte_auf(self, ausdruck, sekunden=FRIST, abstand=0.01):
        """Waits until the expression is truthy, taking in events in between; its value, or
        Fehler after the time."""
        frist = time.monotonic() + sekunden
        while True:
            wert = self.werte(ausdruck)
            if wert:
                return wert
            if time.monotonic() > frist:
                raise Fehler(f"not within {sekunden} s: {ausdruck} (last: {wert!r})")
            self.pumpe(abstand)

    def abgleich(self):
        """One round trip to the page: every event its scripts raised before now (a dialog, a
        console error, an exception) arrives before the answer, so it is in the list after."""
        self.werte("0")

    def bild(self, pfad):
        r = self.rufe("Page.captureScreenshot", format="png")
        import base64

        with open(pfad, "wb") as f:
            f.write(base64.b64decode(r["data"]))

    # Input as a person makes it: the browser's own mouse, touch and key events, which reach
    # whatever the page shows at that point, never a handler called by the test.
    def klicke_bei(self, x, y):
        for art in ("mousePressed", "mouseReleased"):
            self.rufe("Input.dispatchMouseEvent", type=art, x=x, y=y, button="left",
                      clickCount=1)

    def tippe_bei(self, x, y):
        self.rufe("Input.dispatchTouchEvent", type="touchStart",
                  touchPoints=[{"x": x, "y": y, "radiusX": 8, "radiusY": 8}])
        self.rufe("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    # Keys by their DOM name, with the code Chromium needs to act on them (Tab moves the focus,
    # Enter submits or presses); a printable key also types its character.
    TASTEN = {"Tab": 9, "Enter": 13, " ": 32, "w": 87}

    def taste(self, key, umschalt=False):
        code = self.TASTEN[key]
        extra = {"text": "\r" if key == "Enter" else key} if key in ("Enter", " ", "w") else {}
        for art in ("keyDown", "keyUp"):
            self.rufe("Input.dispatchKeyEvent", type=art, key=key,
                      windowsVirtualKeyCode=code, modifiers=8 if umschalt else 0,
                      **(extra if art == "keyDown" else {}))

    def schreibe(self, text):
        self.rufe("Input.insertText", text=text)

    def als_telefon(self, breite=360, hoehe=740):
        """A phone held upright: its viewport, its pixel density and touch instead of a mouse."""
        self.rufe("Emulation.setDeviceMetricsOverride", width=breite, height=hoehe,
                  deviceScaleFactor=2, mobile=True)
        self.rufe("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def bewegung_reduziert(self):
        self.rufe("Emulation.setEmulatedMedia",
                  features=[{"name": "prefers-reduced-motion", "value": "reduce"}])

    def dialoge(self):
        return [e for e in self.ereignisse if e["method"] == "Page.javascriptDialogOpening"]

    def probleme(self):
        """Script errors and security complaints (a blocked inline script or style) so far."""
        aus = []
        for e in self.ereignisse:
            p = e.get("params", {})
            if e["method"] == "Runtime.exceptionThrown":
                aus.append("exception: " + json.dumps(p.get("exceptionDetails", {}))[:500])
            elif e["method"] == "Log.entryAdded":
                eintrag = p.get("entry", {})
                text = eintrag.get("text", "")
                if eintrag.get("source") == "security" or "Content Security Policy" in text:
                    aus.append("security: " + text)
            elif e["method"] == "Runtime.consoleAPICalled" and p.get("type") == "error":
                aus.append("console: " + json.dumps(p.get("args", []))[:500])
        return aus

    def stop(self):
        try:
            if getattr(self, "ws", None):
                self.ws.close()
        except OSError:
            pass
        try:
            os.killpg(self.prozess.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.prozess.wait()
        self.log.close()
        self.profil.cleanup()

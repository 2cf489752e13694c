# SPDX-License-Identifier: MIT
"""Headless Chromium driven over the DevTools protocol, for the web side's tests.

The browser runs in a session of its own, so that stop() ends it with every helper process it
started. Events the page raises (dialogs, console messages, exceptions) are kept in order, so
that a test can look at all of them at the end.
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


# What the browser answers an evaluation while the page navigates from one document to the next.
ZWISCHEN_ZWEI_SEITEN = (
    "Inspected target navigated or closed",
    "Execution context was destroyed",
    "Cannot find default execution context",
)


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
        try:
            self.ws = websocket.create_connection(
                self._seite(), timeout=30, suppress_origin=True
            )
            for domain in ("Page", "Runtime", "Log"):
                self.rufe(domain + ".enable")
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
        self.rufe("Page.navigate", url=url)
        self.warte_auf("document.readyState === 'complete'", 10)

    def werte(self, ausdruck):
        """The value of a JavaScript expression in the page (JSON-able)."""
        r = self.rufe("Runtime.evaluate", expression=ausdruck, returnByValue=True)
        if "exceptionDetails" in r:
            raise Fehler(f"{ausdruck}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def warte_auf(self, ausdruck, sekunden, abstand=0.01):
        """Waits until the expression is truthy; its value, or Fehler after the time."""
        frist = time.monotonic() + sekunden
        while True:
            try:
                wert = self.werte(ausdruck)
            except Fehler as e:
                # Right after a click on a link the page is between two documents and has no
                # context to evaluate in: that is what is being waited out, not a failure.
                if not any(z in str(e) for z in ZWISCHEN_ZWEI_SEITEN):
                    raise
                wert = None
            if wert:
                return wert
            if time.monotonic() > frist:
                raise Fehler(f"not within {sekunden} s: {ausdruck} (last: {wert!r})")
            time.sleep(abstand)

    def bild(self, pfad):
        r = self.rufe("Page.captureScreenshot", format="png")
        import base64

        with open(pfad, "wb") as f:
            f.write(base64.b64decode(r["data"]))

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

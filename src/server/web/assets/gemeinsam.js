// SPDX-License-Identifier: MIT
// What the pages share: the live connection with its notice, the German texts of states and
// seats, the colour chips and the die's faces. Names from players only ever go in as text.
"use strict";

const ZB = (() => {
    const ZUSTAENDE = {
        lobby: "Lobby – wartet auf den Start",
        laeuft: "läuft",
        wartet: "wartet auf seine Spieler",
        beendet: "beendet",
        entfernt: "nicht mehr vorhanden",
    };
    const ARTEN = { mensch: "Mensch", bot: "Bot", verlassen: "verlassen", frei: "frei" };
    // The die's faces, from one pip to six.
    const WUERFEL = ["⚀", "⚁", "⚂", "⚃", "⚄", "⚅"];

    function farbe(name) {
        // The palette comes with the page (data-farbe-gelb ...), from the server's colour table.
        return document.body.getAttribute("data-farbe-" + String(name).toLowerCase()) || "";
    }

    function element(tag, klasse, text) {
        const e = document.createElement(tag);
        if (klasse) {
            e.className = klasse;
        }
        if (text !== undefined) {
            e.textContent = text;
        }
        return e;
    }

    // A colour's chip: the colour with its mark, which tells it apart without the hue.
    function chip(farbname) {
        const c = element("span", "chip");
        c.style.background = farbe(farbname);
        c.title = String(farbname);
        const pfad = document.body.getAttribute("data-marke-" + String(farbname).toLowerCase());
        if (pfad) {
            const SVG = "http://www.w3.org/2000/svg";
            const svg = document.createElementNS(SVG, "svg");
            svg.setAttribute("viewBox", "-10 -10 20 20");
            svg.setAttribute("aria-hidden", "true");
            const p = document.createElementNS(SVG, "path");
            p.setAttribute("d", pfad);
            svg.appendChild(p);
            c.appendChild(svg);
        }
        return c;
    }

    // A seat as one line: its colour, the name and what plays it.
    function platz(p) {
        const li = element("li");
        li.appendChild(chip(p.farbe));
        const name = typeof p.name === "string" && p.name !== "" ? p.name : "–";
        li.appendChild(document.createTextNode(name + " "));
        li.appendChild(element("span", "art", "(" + (ARTEN[p.art] || String(p.art)) + ")"));
        return li;
    }

    // A die's value as its face and its number of pips ({seite: "⚄", augen: 5}), or null for
    // anything that is not a face of the die.
    function wuerfel(wert) {
        const n = Number(wert);
        return Number.isInteger(n) && n >= 1 && n <= WUERFEL.length
            ? { seite: WUERFEL[n - 1], augen: n }
            : null;
    }

    function zustand(z) {
        return ZUSTAENDE[z] || String(z);
    }

    function dauer(s) {
        s = Math.max(0, Math.floor(s));
        const zwei = (n) => String(n).padStart(2, "0");
        if (s < 60) {
            return s + " s";
        }
        if (s < 3600) {
            return Math.floor(s / 60) + " min " + zwei(s % 60) + " s";
        }
        return Math.floor(s / 3600) + " h " + zwei(Math.floor(s / 60) % 60) + " min";
    }

    // The game's age as the last event gave it, counted on between events.
    function laufzeit(spiel, empfangen) {
        if (typeof spiel.seit_s !== "number") {
            return "";
        }
        const weiter = spiel.zustand === "beendet" ? 0 : (performance.now() - empfangen) / 1000;
        return dauer(spiel.seit_s + weiter);
    }

    // A live stream of JSON events. The browser reconnects by itself after a dropped
    // connection (sending the last event's id); a stream it gave up on, e.g. after the server
    // answered with an error, is opened again here after a pause. While it is down, the
    // notice shows.
    function live(url, beiDaten) {
        const hinweis = document.getElementById("verbindung");
        let quelle = null;
        let erneut = null;
        function oeffne() {
            quelle = new EventSource(url);
            quelle.onopen = () => hinweis.classList.add("versteckt");
            quelle.onmessage = (e) => {
                let daten;
                try {
                    daten = JSON.parse(e.data);
                } catch (_) {
                    return;
                }
                hinweis.classList.add("versteckt");
                beiDaten(daten);
            };
            quelle.onerror = () => {
                hinweis.classList.remove("versteckt");
                if (quelle.readyState === EventSource.CLOSED && erneut === null) {
                    erneut = setTimeout(() => {
                        erneut = null;
                        oeffne();
                    }, 3000);
                }
            };
        }
        oeffne();
        // Ends the stream for good (a game that is gone has nothing more to show).
        return () => {
            clearTimeout(erneut);
            erneut = 0;
            quelle.close();
        };
    }

    // The first fill, before the stream's first event; dropped when the stream came first.
    function hole(url, beiDaten) {
        fetch(url, { cache: "no-store" })
            .then((r) => (r.ok ? r.json() : null))
            .then((d) => d && beiDaten(d))
            .catch(() => {});
    }

    // A rated name as a link to its page; the name goes into the address percent-encoded and
    // into the page as text.
    function spieler_link(name) {
        const a = element("a", "", String(name));
        a.href = "/spieler/" + encodeURIComponent(String(name));
        return a;
    }

    // A table cell with a link to a game's page: live while it runs, its replay once finished.
    function spiel_zelle(nummer) {
        const td = element("td");
        const a = element("a", "", "Spiel " + Number(nummer));
        a.href = "/spiel/" + Number(nummer);
        td.appendChild(a);
        return td;
    }

    function eine_stelle(x) {
        const n = Number(x);
        return Number.isFinite(n) ? n.toFixed(1) : "–";
    }

    function datum(ms) {
        const d = new Date(Number(ms));
        return isNaN(d.getTime())
            ? "–"
            : d.toLocaleString("de-DE", { dateStyle: "short", timeStyle: "short" });
    }

    return {
        farbe,
        element,
        chip,
        platz,
        wuerfel,
        zustand,
        dauer,
        laufzeit,
        live,
        hole,
        spieler_link,
        spiel_zelle,
        eine_stelle,
        datum,
    };
})();

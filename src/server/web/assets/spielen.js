// SPDX-License-Identifier: MIT
// Playing from a browser. The page joins the game server over a WebSocket with the desktop
// client's messages, one JSON text per frame, and shows what each record says: the lobby with
// its seats, then the board with the die, the pieces that may move, the chat and the result.
// The server sends nothing unasked, so the page asks for the state every POLL_MS, with one
// request at a time in flight; every reply is a whole record and replaces the one before.
// Whatever a reply holds, the page goes on: what it cannot read is skipped, and it says so.
// A dropped connection is opened again after a pause and joins with the seat's name and the
// token the join reply gave, which gives the seat back at once, even while the server still
// holds the old connection. What happens is also told in words through a live region.
"use strict";

(() => {
    const $ = (id) => document.getElementById(id);
    const FARBEN = ["GELB", "GRUEN", "ROT", "BLAU"];
    const POLL_MS = 50;
    const WARTEN_MS = [500, 1000, 2000, 4000, 8000]; // before each new try after a drop
    // The server's closing codes that say why; after them the page does not try again itself.
    const GRUENDE = {
        1003: "Der Server hat die Verbindung beendet (unerwartete Daten).",
        1008: "Der Server hat die Verbindung beendet (ungültige Nachricht).",
        1009: "Der Server hat die Verbindung beendet (Nachricht zu groß).",
        1013: "Gerade ist kein Spiel frei – bitte später noch einmal verbinden.",
        4000: "Dein Platz wird jetzt in einem anderen Fenster gespielt.",
    };

    const svg = $("brett");
    svg.setAttribute("role", "group"); // its pieces are buttons while they may move
    const tafel = ZBBrett.neu(svg);
    // A tap this close to a piece that may move (in board units) picks it: on a phone the
    // pieces are smaller than a finger, and the nearest one wins.
    const TAP_RADIUS = tafel.tippen;

    let name = "";
    let marke = ""; // the seat's token from the join reply, shown again by each rejoin
    let ws = null;
    let versuche = 0; // tries since the last good connection
    let offen = 0; // replies owed by the server
    let naechste = null; // the timer of the next poll
    let ich = null; // {farbe, idx} from the join reply
    let beigetreten = false; // once joined, a drop is followed by a rejoin
    let zustand = null; // the last record
    let ziehbar = []; // the pieces the player may move now
    let schluessel = {}; // what each part of the page was last drawn from

    // ---- The connection ----

    // The seat's name and token, kept for the tab's life: a reload in the same tab offers the
    // name again, and joining with it takes the seat back. Storage a browser refuses is none.
    const GEMERKT = "zwirbelbahn-platz";
    function lies_gemerkt() {
        try {
            const g = JSON.parse(sessionStorage.getItem(GEMERKT) || "null");
            if (g && typeof g.name === "string" && typeof g.token === "string") {
                return g;
            }
        } catch (_) {
            // nothing kept, or nothing readable
        }
        return null;
    }
    function merke(platz) {
        try {
            if (platz) {
                sessionStorage.setItem(GEMERKT, JSON.stringify(platz));
            } else {
                sessionStorage.removeItem(GEMERKT);
            }
        } catch (_) {
            // without storage the token lives in this page alone, and a reload forgets it
        }
    }

    // The join reply: the seat's name as the server keeps it ("Spieler 2" for an empty one), and
    // its token, which the next join shows.
    function merke_platz(d) {
        const namen = d.state.spieler_namen;
        const eigener = namen && typeof namen === "object" ? namen[d.meine_farbe] : null;
        if (typeof eigener === "string" && eigener !== "") {
            name = eigener;
        }
        marke = typeof d.token === "string" ? d.token : "";
        merke(marke ? { name, token: marke } : null);
    }

    function verbinde() {
        const schema = location.protocol === "https:" ? "wss://" : "ws://";
        ws = new WebSocket(schema + location.host + "/spielen/ws");
        const meins = ws;
        ws.onopen = () => frage(marke ? { name, token: marke } : { name });
        ws.onmessage = (e) => meins === ws && empfange(e.data);
        ws.onclose = (e) => meins === ws && getrennt(e.code);
    }

    function sende(nachricht) {
        if (ws && ws.readyState === WebSocket.OPEN) {
            ws.send(JSON.stringify(nachricht));
            return true;
        }
        return false;
    }

    // A request with a reply; the poll waits until every reply owed has come.
    function frage(nachricht) {
        clearTimeout(naechste);
        if (sende(nachricht)) {
            ++offen;
        }
    }

    function plane() {
        clearTimeout(naechste);
        if (offen === 0 && ws) {
            naechste = setTimeout(() => frage({ typ: "GET_STATE" }), POLL_MS);
        }
    }

    let beitrittGelesen = null; // the connection whose join reply has come
    function empfange(text) {
        offen = Math.max(0, offen - 1);
        const beitritt = beitrittGelesen !== ws; // the first reply on a connection is the join's
        beitrittGelesen = ws;
        let d = null;
        try {
            d = JSON.parse(text);
        } catch (_) {
            d = null;
        }
        if (d && typeof d === "object" && d.state && FARBEN.includes(d.meine_farbe)) {
            ich = { farbe: d.meine_farbe, idx: Number(d.spieler_idx) };
            merke_platz(d);
            beigetreten = true;
            versuche = 0;
            $("verbindung").classList.add("versteckt");
            d = d.state;
        } else if (beitritt) {
            // Without its seat the page cannot play on this connection: it ends it, and the
            // drop's handling joins again.
            sage([unlesbar()]);
            ws.close();
            return;
        }
        if (d === null || typeof d !== "object" || Array.isArray(d)) {
            sage([unlesbar()]);
        } else if (Object.keys(d).length > 0) {
            neu(d);
        }
        plane();
    }

    function getrennt(code) {
        ws = null;
        offen = 0;
        clearTimeout(naechste);
        if (GRUENDE[code] || !beigetreten) {
            beigetreten = false;
            zeige_teil("menue");
            melde_fehler(GRUENDE[code] || "Keine Verbindung zum Server.");
            $("verbindung").classList.add("versteckt");
            return;
        }
        $("verbindung").classList.remove("versteckt");
        setTimeout(verbinde, WARTEN_MS[Math.min(versuche, WARTEN_MS.length - 1)]);
        ++versuche;
    }

    // ---- What the page shows ----

    function zeige_teil(teil) {
        for (const id of ["menue", "lobby", "spiel"]) {
            $(id).classList.toggle("versteckt", id !== teil);
        }
    }

    function melde_fehler(text) {
        const f = $("fehler");
        f.textContent = text;
        f.classList.toggle("versteckt", !text);
    }

    // Draws `teil` only when what it is drawn from has changed: a poll every few frames must
    // neither rebuild the page nor take the focus away.
    function geaendert(teil, wert) {
        const k = JSON.stringify(wert);
        if (schluessel[teil] === k) {
            return false;
        }
        schluessel[teil] = k;
        return true;
    }

    function namen_von(d) {
        const namen = d.spieler_namen && typeof d.spieler_namen === "object" ? d.spieler_namen : {};
        return FARBEN.map((f, i) => (typeof namen[f] === "string" ? namen[f] : "Spieler " + (i + 1)));
    }

    function ist_bot(d, farbe) {
        return !(d.ist_bot && typeof d.ist_bot === "object" && farbe in d.ist_bot) ||
            Boolean(d.ist_bot[farbe]);
    }

    function neu(roh) {
        const vorher = zustand;
        const gelesen = lies_record(roh, vorher);
        const d = gelesen.record;
        zustand = d;
        let saetze = [];
        let ganz = gelesen.ganz;
        try {
            if (d.spiel_gestartet) {
                zeige_spiel(d);
            } else {
                zeige_lobby(d);
            }
            saetze = sage_an(vorher, d);
        } catch (e) {
            // Nothing the reading lets through should get here; should it all the same, the page
            // goes on and draws every part afresh from the next record.
            console.error(e);
            schluessel = {};
            ganz = false;
        }
        if (!ganz) {
            saetze.push(unlesbar());
        }
        sage(saetze);
    }

    // The notice of a reply the page could not read whole. It shows at the first such reply
    // and is told once in the live region; it goes UNLESBAR_MS after the last one, and only a
    // fault after that is told again, so that a server sending the same fault in every reply
    // is not told at every poll. The sentence to tell ("" once told).
    const UNLESBAR_MS = 30000;
    let unlesbarWeg = null; // the timer that hides the notice
    function unlesbar() {
        const hinweis = $("unlesbar");
        const erstmals = hinweis.classList.contains("versteckt");
        hinweis.classList.remove("versteckt");
        clearTimeout(unlesbarWeg);
        unlesbarWeg = setTimeout(() => hinweis.classList.add("versteckt"), UNLESBAR_MS);
        return erstmals ? hinweis.textContent : "";
    }

    // Tells the sentences through the live region.
    function sage(saetze) {
        const text = saetze.filter((s) => s !== "").join(" ");
        if (text !== "") {
            $("ansage").textContent = text;
        }
    }

    // ---- Reading a record ----

    // What a value of each key must be for the page to use it. A key whose value is not keeps
    // the last record's (or, before any, the stand-in after it), so that one bad value costs
    // that part of the page only.
    const ganzzahl = (x) => Number.isSafeInteger(x);
    const wahrheit = (x) => typeof x === "boolean";
    const objekt = (x) => x !== null && typeof x === "object" && !Array.isArray(x);
    const zelle = (z) => Array.isArray(z) && z.length >= 2 && ganzzahl(z[0]) && ganzzahl(z[1]);
    const je_farbe = (passt) => (x) => objekt(x) && FARBEN.every((f) => passt(x[f]));
    const figur = (f) =>
        objekt(f) && FARBEN.includes(f.spieler) && zelle(f.raster_pos) && zelle(f.haus_pos);
    const LESEN = {
        spiel_gestartet: [wahrheit, false],
        spiel_beendet: [wahrheit, false],
        zug_offen: [wahrheit, false],
        aktueller_spieler_idx: [(x) => ganzzahl(x) && x >= 0 && x < FARBEN.length, 0],
        wuerfel_wert: [ganzzahl, 0],
        spieler_namen: [je_farbe((n) => typeof n === "string"), {}],
        ist_bot: [je_farbe(wahrheit), {}],
        // Colour by colour in turn order, four each: a move names a piece by its place here.
        figuren: [
            (x) => Array.isArray(x) && x.length === FARBEN.length * tafel.jeFarbe && x.every(figur),
            [],
        ],
        ziehbar: [(x) => Array.isArray(x) && x.every(ganzzahl), []],
    };
    const platzierung = (p) =>
        objekt(p) && FARBEN.includes(p.farbe) && typeof p.name === "string" && ganzzahl(p.platz);
    // The chat's lines with the newest one's number, read together: one says what the other is.
    const chat_passt = (z, nr) =>
        Array.isArray(z) && z.every((t) => typeof t === "string") && ganzzahl(nr) && nr >= z.length;

    // A reply as a record the page can use ({record, ganz}; ganz says whether nothing was
    // left out). The placings that can be read are kept, those that cannot are left out.
    function lies_record(roh, vorher) {
        const d = {};
        let ganz = true;
        for (const [key, [passt, ersatz]] of Object.entries(LESEN)) {
            const ok = passt(roh[key]);
            d[key] = ok ? roh[key] : vorher ? vorher[key] : ersatz;
            ganz = ganz && ok;
        }
        const plaetze = Array.isArray(roh.platzierungen) ? roh.platzierungen : null;
        if (plaetze) {
            d.platzierungen = plaetze.filter(platzierung);
            ganz = ganz && d.platzierungen.length === plaetze.length;
        } else {
            d.platzierungen = vorher ? vorher.platzierungen : [];
            ganz = false;
        }
        if (chat_passt(roh.chat_nachrichten, roh.chat_neueste_nr)) {
            d.chat_nachrichten = roh.chat_nachrichten;
            d.chat_neueste_nr = roh.chat_neueste_nr;
        } else {
            d.chat_nachrichten = vorher ? vorher.chat_nachrichten : [];
            d.chat_neueste_nr = vorher ? vorher.chat_neueste_nr : 0;
            ganz = false;
        }
        return { record: d, ganz };
    }

    function zeige_lobby(d) {
        zeige_teil("lobby");
        const namen = namen_von(d);
        const arten = FARBEN.map((f) =>
            ich && f === ich.farbe ? "DU (Mensch)" : ist_bot(d, f) ? "KI / Bot" : "Spieler (Bereit)",
        );
        if (geaendert("sitze", [namen, arten])) {
            const ul = $("sitze");
            ul.replaceChildren();
            FARBEN.forEach((f, i) => {
                const li = ZB.element("li", "sitz");
                li.appendChild(ZB.chip(f));
                li.appendChild(ZB.element("span", "sitz-farbe", f));
                li.appendChild(ZB.element("span", "sitz-name", namen[i]));
                li.appendChild(ZB.element("span", "art", arten[i]));
                ul.appendChild(li);
            });
        }
        const erster = ich !== null && ich.idx === 0;
        $("starten").classList.toggle("versteckt", !erster);
        $("warte-start").classList.toggle("versteckt", erster);
    }

    function gleich(a, b) {
        return Array.isArray(a) && Array.isArray(b) && a[0] === b[0] && a[1] === b[1];
    }

    // Where a piece stands, in words: its yard, the track counted from its colour's first
    // field (1 to 40), or its goal lane.
    function ort(farbe, pos, haus) {
        if (gleich(pos, haus)) {
            return "im Haus";
        }
        const i = tafel.spur.findIndex((z) => gleich(z, pos));
        if (i < 0) {
            return "im Ziel";
        }
        const f = Math.max(0, FARBEN.indexOf(farbe));
        const n = tafel.spur.length;
        return "auf Feld " + (((i - tafel.start[f] + n) % n) + 1);
    }

    function figuren_von(d) {
        return (Array.isArray(d.figuren) ? d.figuren : []).map((f) => ({
            farbe: f.spieler,
            pos: f.raster_pos,
            haus: f.haus_pos,
        }));
    }

    function zeige_spiel(d) {
        zeige_teil("spiel");
        const figuren = figuren_von(d);
        const beendet = d.spiel_beendet === true;
        const amZug = FARBEN[d.aktueller_spieler_idx] || null;
        tafel.zeige(figuren, beendet ? null : amZug);
        if (geaendert("ergebnis", [beendet, d.platzierungen])) {
            tafel.ergebnis(d.platzierungen, beendet);
            zeige_ergebnis(beendet ? d.platzierungen : []);
        }

        if (geaendert("farben", [ich && ich.farbe, beendet ? null : amZug])) {
            farbzeile($("du-bist"), "Du bist: ", ich ? ich.farbe : null);
            farbzeile($("am-zug"), beendet ? "SPIEL BEENDET" : "Am Zug: ", beendet ? null : amZug);
        }
        // Without a face to show (before the first roll) the die shows one pip, as the desktop
        // client's does.
        const w = ZB.wuerfel(d.wuerfel_wert) || ZB.wuerfel(1);
        $("wuerfel").textContent = w.seite;
        $("augen").textContent = "Würfel: " + w.augen;

        const meinZug = !beendet && ich !== null && amZug === ich.farbe;
        const darfWuerfeln = meinZug && d.zug_offen !== true;
        const knopf = $("wuerfeln");
        knopf.setAttribute("aria-disabled", darfWuerfeln ? "false" : "true");
        knopf.classList.toggle("aus", !darfWuerfeln);
        const liste = meinZug && d.zug_offen === true && Array.isArray(d.ziehbar) ? d.ziehbar : [];
        markiere(liste.filter((i) => Number.isInteger(i) && i >= 0 && i < figuren.length), figuren);
        $("hinweis-zug").textContent = !meinZug
            ? ""
            : d.zug_offen === true
              ? "Wähle eine Figur zum Ziehen (antippen, oder mit Tab hin und Enter)."
              : "Du bist am Zug: würfeln (Knopf oder Taste W).";

        const plaetze = FARBEN.map((f, i) => ({
            farbe: f,
            name: namen_von(d)[i],
            art: ist_bot(d, f) ? "bot" : "mensch",
        }));
        if (geaendert("plaetze", [plaetze, beendet ? null : amZug])) {
            const ul = $("plaetze");
            ul.replaceChildren();
            for (const p of plaetze) {
                const li = ZB.platz(p);
                li.classList.toggle("amzug", !beendet && p.farbe === amZug);
                ul.appendChild(li);
            }
        }
        zeige_chat(d.chat_nachrichten, d.chat_neueste_nr);
    }

    // "Du bist: GELB" and the like: the colour's chip with its mark, the name as text.
    function farbzeile(p, text, farbe) {
        p.replaceChildren(document.createTextNode(text));
        if (farbe) {
            p.appendChild(ZB.chip(farbe));
            p.appendChild(document.createTextNode(farbe));
        }
    }

    function zeige_ergebnis(platzierungen) {
        const ol = $("ergebnisliste");
        ol.replaceChildren();
        for (const p of Array.isArray(platzierungen) ? platzierungen : []) {
            const label = tafel.medaille(p.platz);
            if (label === null) {
                continue;
            }
            const li = ZB.element("li");
            li.appendChild(ZB.chip(p.farbe));
            li.appendChild(document.createTextNode(label.trim() + ": " + String(p.name)));
            ol.appendChild(li);
        }
        ol.classList.toggle("versteckt", ol.children.length === 0);
    }

    // The chat as a log: only the lines not shown yet are added, so that a screen reader reads
    // each once. They are told apart by their number, not their text (a line may repeat the one
    // before): the record's k lines are numbers n-k+1 to n of the game's chat, n being its
    // chat_neueste_nr. A newest number below the last shown, a view reaching back past the
    // first line shown, or other lines under the numbers shown mean another game: the log
    // starts again. After a gap longer than the view, the view's lines are what there is.
    let chat = { nr: 0, zeilen: [] }; // the lines shown, the last of them number nr
    function zeige_chat(zeilen, nr) {
        if (!geaendert("chat", [nr, zeilen])) {
            return;
        }
        const log = $("chat");
        const erste = nr - zeilen.length + 1; // the number of zeilen[0]
        const gezeigt = chat.nr - chat.zeilen.length + 1; // the number of chat.zeilen[0]
        let weiter = nr >= chat.nr && erste >= gezeigt;
        for (let n = erste; weiter && n <= chat.nr; ++n) {
            weiter = zeilen[n - erste] === chat.zeilen[n - gezeigt];
        }
        if (!weiter) {
            log.replaceChildren();
        }
        for (let n = weiter ? Math.max(erste, chat.nr + 1) : erste; n <= nr; ++n) {
            log.appendChild(ZB.element("p", "", zeilen[n - erste]));
        }
        while (log.children.length > zeilen.length) {
            log.firstChild.remove();
        }
        chat = { nr, zeilen: zeilen.slice() };
        log.scrollTop = log.scrollHeight;
    }

    // ---- The pieces that may move ----

    function markiere(liste, figuren) {
        if (!geaendert("ziehbar", [liste, figuren.map((f) => f.pos)])) {
            return;
        }
        const hatteFokus = document.activeElement;
        const warEigenerKnopf = hatteFokus === $("wuerfeln") || hatteFokus === document.body;
        for (const i of ziehbar) {
            const g = tafel.figur(i);
            if (g) {
                g.classList.remove("ziehbar");
                g.removeAttribute("tabindex");
                g.removeAttribute("role");
                g.removeAttribute("aria-label");
                g.querySelectorAll(".auswahl").forEach((k) => k.remove());
            }
        }
        ziehbar = liste;
        for (const i of ziehbar) {
            const g = tafel.figur(i);
            if (!g) {
                continue;
            }
            const f = figuren[i];
            g.classList.add("ziehbar");
            g.setAttribute("tabindex", "0");
            g.setAttribute("role", "button");
            g.setAttribute(
                "aria-label",
                "Figur " + ((i % tafel.jeFarbe) + 1) + " ziehen, steht " + ort(f.farbe, f.pos, f.haus),
            );
            const [x, y] = tafel.lage(i);
            const ring = tafel.kreis(tafel.auswahl, "none");
            ring.setAttribute("class", "auswahl");
            const flaeche = tafel.kreis(TAP_RADIUS, "transparent");
            flaeche.setAttribute("class", "auswahl flaeche");
            for (const k of [ring, flaeche]) {
                k.setAttribute("cx", String(x));
                k.setAttribute("cy", String(y));
                g.appendChild(k);
            }
        }
        // After the player's own roll, the choice comes next: the first piece takes the focus
        // when the roll button (or nothing) had it.
        if (ziehbar.length > 0 && warEigenerKnopf) {
            const g = tafel.figur(ziehbar[0]);
            if (g) {
                g.focus();
            }
        } else if (ziehbar.length === 0 && hatteFokus && hatteFokus.classList &&
                   hatteFokus.classList.contains("figur")) {
            $("wuerfeln").focus(); // the piece moved: back to the die
        }
    }

    // A roll or a move, which has no reply: the state is asked for at once to show its effect
    // (unless a reply is owed anyway, which will show it).
    function handle(nachricht) {
        sende(nachricht);
        if (offen === 0) {
            frage({ typ: "GET_STATE" });
        }
    }

    function ziehe(i) {
        if (!ziehbar.includes(i)) {
            return;
        }
        handle({ typ: "FIGUR_ZUG", figur_idx: i });
    }

    function wuerfle() {
        if ($("wuerfeln").getAttribute("aria-disabled") === "true" || !ws) {
            return;
        }
        handle({ typ: "WUERFELN" });
    }

    // A click or tap anywhere on the board picks the nearest piece that may move.
    svg.addEventListener("click", (e) => {
        if (ziehbar.length === 0) {
            return;
        }
        const matrix = svg.getScreenCTM();
        if (!matrix) {
            return;
        }
        const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(matrix.inverse());
        let beste = -1;
        let abstand = TAP_RADIUS;
        for (const i of ziehbar) {
            // Where the piece is drawn (it may still glide there) and where it stands.
            for (const [x, y] of [tafel.lage(i), tafel.mitte(zustand.figuren[i].raster_pos)]) {
                const d = Math.hypot(p.x - x, p.y - y);
                if (d <= abstand) {
                    abstand = d;
                    beste = i;
                }
            }
        }
        if (beste >= 0) {
            ziehe(beste);
        }
    });

    svg.addEventListener("keydown", (e) => {
        const g = e.target.closest ? e.target.closest(".figur.ziehbar") : null;
        if (!g || (e.key !== "Enter" && e.key !== " ")) {
            return;
        }
        e.preventDefault();
        const i = Array.prototype.indexOf.call(tafel.ebene.children, g);
        ziehe(i);
    });

    document.addEventListener("keydown", (e) => {
        const ziel = e.target;
        if (ziel && (ziel.tagName === "INPUT" || ziel.tagName === "TEXTAREA")) {
            return;
        }
        if ((e.key === "w" || e.key === "W") && !e.ctrlKey && !e.metaKey && !e.altKey) {
            e.preventDefault();
            wuerfle();
        }
    });

    // ---- Announcements ----

    // What changed between two records, in words, for the live region.
    function sage_an(vorher, d) {
        const saetze = [];
        if (d.spiel_gestartet === true && (!vorher || vorher.spiel_gestartet !== true)) {
            saetze.push(vorher ? "Das Spiel beginnt." : "Das Spiel läuft.");
        }
        if (d.spiel_gestartet === true && vorher && vorher.spiel_gestartet === true) {
            const alt = figuren_von(vorher);
            const jetzt = figuren_von(d);
            const gewuerfelt =
                vorher.wuerfel_wert !== d.wuerfel_wert || (vorher.zug_offen !== true && d.zug_offen === true);
            const werfer = FARBEN[vorher.aktueller_spieler_idx];
            if (gewuerfelt && werfer) {
                saetze.push(werfer + " würfelt eine " + Number(d.wuerfel_wert) + ".");
            }
            jetzt.forEach((f, i) => {
                const a = alt[i];
                if (!a || gleich(a.pos, f.pos)) {
                    return;
                }
                if (gleich(f.pos, f.haus)) {
                    saetze.push(f.farbe + " wurde geschlagen.");
                } else {
                    saetze.push(f.farbe + " zieht Figur " + ((i % tafel.jeFarbe) + 1) + " " + ort(f.farbe, f.pos, f.haus) + ".");
                }
            });
        }
        if (d.spiel_gestartet === true && d.spiel_beendet !== true) {
            const amZug = FARBEN[d.aktueller_spieler_idx];
            if (amZug && (!vorher || vorher.aktueller_spieler_idx !== d.aktueller_spieler_idx ||
                          vorher.spiel_gestartet !== true)) {
                saetze.push(ich && amZug === ich.farbe ? "Du bist am Zug." : amZug + " ist am Zug.");
            }
        }
        if (d.spiel_beendet === true && (!vorher || vorher.spiel_beendet !== true)) {
            const liste = Array.isArray(d.platzierungen) ? d.platzierungen : [];
            saetze.push(
                "SPIEL BEENDET. " +
                    liste.map((p) => Number(p.platz) + ". Platz: " + String(p.name)).join(", ") + ".",
            );
        }
        return saetze;
    }

    // ---- Start ----

    const gemerkt = lies_gemerkt();
    if (gemerkt && $("name").value === "") {
        $("name").value = gemerkt.name;
    }
    $("menue").addEventListener("submit", (e) => {
        e.preventDefault();
        name = $("name").value;
        // The kept token goes with the join; the server takes it only with its seat's name.
        marke = (lies_gemerkt() || { token: marke }).token;
        melde_fehler("");
        schluessel = {};
        zustand = null;
        verbinde();
    });
    $("starten").addEventListener("click", () => frage({ typ: "START_GAME" }));
    $("wuerfeln").addEventListener("click", wuerfle);
    $("chat-form").addEventListener("submit", (e) => {
        e.preventDefault();
        const text = $("chat-text").value;
        if (text.trim() !== "") {
            frage({ typ: "CHAT", text });
        }
        $("chat-text").value = "";
    });
})();

// SPDX-License-Identifier: MIT
// The board the pages share: pieces that glide to where the game put them, as in the client,
// each with its colour's mark (so no colour is told by hue alone) and the ring of the colour on
// turn; and the result box over the board once a game is over. With reduced motion asked for,
// the pieces jump instead of gliding.
"use strict";

const ZBBrett = (() => {
    const SVG = "http://www.w3.org/2000/svg";
    const ruhig = window.matchMedia("(prefers-reduced-motion: reduce)");

    // Every measure of the board comes with it, as data attributes of the layer of the pieces
    // and of the placings (the server writes them from the table the client draws by).
    function neu(svg) {
        const ebene = svg.querySelector("#figuren");
        const m = ebene.dataset;
        const FELD = Number(m.feld);
        const RADIUS = Number(m.radius);
        // The outline ring, wider and in another colour for the colour on turn, and the small
        // highlight up and to the left of the centre.
        const RING = Number(m.ring);
        const RING_AM_ZUG = Number(m.ringAmZug);
        const RAND_FARBE = m.rand;
        const AM_ZUG_FARBE = m.amZug;
        const GLANZ = Number(m.glanz);
        const GLANZ_VERSATZ = Number(m.glanzVersatz);
        const GLANZ_FARBE = m.glanzFarbe;
        // The mark's size on a piece, in board units, and its colour.
        const MARKE = Number(m.marke);
        const MARKE_FARBE = m.markeFarbe;
        // Each frame a piece moves this share of its remaining way; offsets at most EINRASTEN
        // on both axes snap onto the target.
        const GLEIT_FAKTOR = Number(m.gleiten);
        const EINRASTEN = Number(m.einrasten);
        // The track's cells in order ([column, row]) and each colour's first field on it.
        const SPUR = m.spur.split(" ").map((z) => z.split(",").map(Number));
        const START = m.start.split(" ").map(Number);
        const zeilen = svg.querySelector("#platzierungen");
        const d = zeilen.dataset;
        // The placings' lines: where the first one starts, how far apart they stand, their text.
        const ZEILE = {
            x: d.x,
            y: Number(d.y),
            abstand: Number(d.abstand),
            groesse: d.groesse,
            farbe: d.farbe,
        };
        // The label of each place, first place first.
        const MEDAILLEN = [];
        for (let i = 1; d["medaille-" + i] !== undefined; ++i) {
            MEDAILLEN.push(d["medaille-" + i]);
        }
        let figuren = []; // {farbe, x, y, zx, zy, g, kreise: [fuellung, ring, glanz], marke}
        let gleitet = false;

        function mitte(pos) {
            return [pos[0] * FELD + FELD / 2, pos[1] * FELD + FELD / 2];
        }

        function kreis(r, fill) {
            const c = document.createElementNS(SVG, "circle");
            c.setAttribute("r", String(r));
            c.setAttribute("fill", fill);
            return c;
        }

        function marke(farbe) {
            const u = document.createElementNS(SVG, "use");
            u.setAttribute("href", "#marke-" + String(farbe).toLowerCase());
            u.setAttribute("width", String(MARKE));
            u.setAttribute("height", String(MARKE));
            u.setAttribute("fill", MARKE_FARBE);
            u.setAttribute("pointer-events", "none");
            return u;
        }

        function baue(liste) {
            ebene.replaceChildren();
            figuren = liste.map((f) => {
                const [x, y] = mitte(f.pos);
                const g = document.createElementNS(SVG, "g");
                g.setAttribute("class", "figur");
                g.dataset.farbe = String(f.farbe);
                const kreise = [
                    kreis(RADIUS, ZB.farbe(f.farbe)),
                    kreis(RADIUS, "none"),
                    kreis(GLANZ, GLANZ_FARBE),
                ];
                kreise.forEach((k) => g.appendChild(k));
                const u = marke(f.farbe);
                g.appendChild(u);
                ebene.appendChild(g); // later pieces over earlier ones
                return { farbe: f.farbe, x, y, zx: x, zy: y, g, kreise, marke: u };
            });
        }

        function zeichne(f) {
            // Whole pixels, the fraction dropped, as the client draws.
            const x = Math.trunc(f.x);
            const y = Math.trunc(f.y);
            const versetzt = [
                [f.kreise[0], 0],
                [f.kreise[1], 0],
                [f.kreise[2], -GLANZ_VERSATZ],
            ];
            for (const [k, dx] of versetzt) {
                k.setAttribute("cx", String(x + dx));
                k.setAttribute("cy", String(y + dx));
            }
            f.marke.setAttribute("x", String(x - MARKE / 2));
            f.marke.setAttribute("y", String(y - MARKE / 2));
            // What a page adds to a piece (a ring that says it may move) moves with it.
            for (const k of f.g.querySelectorAll(".auswahl")) {
                k.setAttribute("cx", String(x));
                k.setAttribute("cy", String(y));
            }
        }

        function ring(f, amZug) {
            const breite = amZug ? RING_AM_ZUG : RING;
            const r = f.kreise[1];
            r.setAttribute("r", String(RADIUS - breite / 2));
            r.setAttribute("stroke", amZug ? AM_ZUG_FARBE : RAND_FARBE);
            r.setAttribute("stroke-width", String(breite));
        }

        function schritt() {
            let weiter = false;
            for (const f of figuren) {
                const dx = f.zx - f.x;
                const dy = f.zy - f.y;
                if (!ruhig.matches && (Math.abs(dx) > EINRASTEN || Math.abs(dy) > EINRASTEN)) {
                    f.x += dx * GLEIT_FAKTOR;
                    f.y += dy * GLEIT_FAKTOR;
                    weiter = true;
                } else {
                    f.x = f.zx;
                    f.y = f.zy;
                }
                zeichne(f);
            }
            gleitet = weiter;
            if (weiter) {
                requestAnimationFrame(schritt);
            }
        }

        // The pieces ({farbe, pos: [column, row]}, in a fixed order) and the colour on turn
        // (null for none). A new list of another length builds the pieces anew.
        function zeige(liste, amZug) {
            liste = Array.isArray(liste) ? liste : [];
            if (liste.length !== figuren.length) {
                baue(liste);
            }
            liste.forEach((e, i) => {
                const f = figuren[i];
                [f.zx, f.zy] = mitte(e.pos);
                ring(f, amZug !== null && e.farbe === amZug);
                zeichne(f);
            });
            if (ruhig.matches) {
                schritt(); // at once, no frames in between
            } else if (!gleitet) {
                gleitet = true;
                requestAnimationFrame(schritt);
            }
        }

        function leere() {
            ebene.replaceChildren();
            figuren = [];
        }

        // The label of a place ("🥇 1. Platz"), or null for a place that has none.
        function medaille(platz) {
            const n = Number(platz);
            return Number.isInteger(n) && n >= 1 && n <= MEDAILLEN.length ? MEDAILLEN[n - 1] : null;
        }

        // The result box with the placings ({farbe, name, platz}), shown while `sichtbar`.
        function ergebnis(platzierungen, sichtbar) {
            const box = svg.querySelector("#ergebnis");
            zeilen.replaceChildren();
            let y = ZEILE.y;
            for (const p of Array.isArray(platzierungen) ? platzierungen : []) {
                const label = medaille(p.platz);
                if (label === null) {
                    continue;
                }
                const t = document.createElementNS(SVG, "text");
                t.setAttribute("x", ZEILE.x);
                t.setAttribute("y", String(y));
                t.setAttribute("dominant-baseline", "hanging");
                t.setAttribute("font-size", ZEILE.groesse);
                t.setAttribute("font-weight", "bold");
                t.setAttribute("fill", ZB.farbe(p.farbe) || ZEILE.farbe);
                t.textContent = label + ": " + String(p.name);
                zeilen.appendChild(t);
                y += ZEILE.abstand;
            }
            box.classList.toggle("versteckt", !sichtbar);
        }

        return {
            zeige,
            leere,
            ergebnis,
            medaille,
            mitte,
            kreis,
            ebene,
            radius: RADIUS,
            spur: SPUR,
            start: START,
            jeFarbe: Number(m.jeFarbe),
            // What the pages add to the board: the ring round a piece that may move and how
            // near a tap must come to pick it; the dashed ring on the cell of a better move.
            auswahl: Number(m.auswahl),
            tippen: Number(m.tippen),
            besser: { radius: Number(m.besser), breite: m.besserBreite, strich: m.besserStrich },
            // The drawn group of piece i, and where it is drawn now (gliding, perhaps), for pages
            // that let a player pick it.
            figur: (i) => (figuren[i] ? figuren[i].g : null),
            lage: (i) => (figuren[i] ? [figuren[i].x, figuren[i].y] : null),
        };
    }

    return { neu };
})();

// One game's board: the pieces glide to where the last event put them, as in the client, and
// the side shows seats, turn, die and state; the result box covers the board once it is over.
"use strict";

(() => {
    const SVG = "http://www.w3.org/2000/svg";
    const nummer = document.body.dataset.spiel;
    const ebene = document.getElementById("figuren");
    const m = ebene.dataset;
    const FELD = Number(m.feld);
    const RADIUS = Number(m.radius);
    // Each frame a piece moves this share of its remaining way; offsets at most EINRASTEN on
    // both axes snap onto the target.
    const GLEIT_FAKTOR = 0.25;
    const EINRASTEN = 0.5;
    const WUERFEL = ["⚀", "⚁", "⚂", "⚃", "⚄", "⚅"];
    const MEDAILLEN = ["🥇 1. Platz", "🥈 2. Platz", "🥉 3. Platz", "   4. Platz"];

    let figuren = []; // {farbe, x, y, zx, zy, kreise: [fuellung, ring, glanz]}
    let spiel = null;
    let empfangen = 0;
    let live = false;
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

    function baue(liste) {
        ebene.replaceChildren();
        figuren = liste.map((f) => {
            const [x, y] = mitte(f.pos);
            const g = document.createElementNS(SVG, "g");
            g.setAttribute("class", "figur");
            const kreise = [
                kreis(RADIUS, ZB.farbe(f.farbe)),
                kreis(RADIUS, "none"),
                kreis(Number(m.glanz), m.glanzFarbe),
            ];
            kreise.forEach((k) => g.appendChild(k));
            ebene.appendChild(g); // later pieces over earlier ones
            return { farbe: f.farbe, x, y, zx: x, zy: y, g, kreise };
        });
    }

    function zeichne(f) {
        // Whole pixels, the fraction dropped, as the client draws.
        const x = Math.trunc(f.x);
        const y = Math.trunc(f.y);
        const v = Number(m.glanzVersatz);
        for (const [k, dx] of [[f.kreise[0], 0], [f.kreise[1], 0], [f.kreise[2], -v]]) {
            k.setAttribute("cx", String(x + dx));
            k.setAttribute("cy", String(y + dx));
        }
    }

    function ring(f, amZug) {
        const breite = Number(amZug ? m.ringAmZug : m.ring);
        const r = f.kreise[1];
        r.setAttribute("r", String(RADIUS - breite / 2));
        r.setAttribute("stroke", amZug ? m.amZug : m.rand);
        r.setAttribute("stroke-width", String(breite));
    }

    function schritt() {
        let weiter = false;
        for (const f of figuren) {
            const dx = f.zx - f.x;
            const dy = f.zy - f.y;
            if (Math.abs(dx) > EINRASTEN || Math.abs(dy) > EINRASTEN) {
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

    function brett(s) {
        const liste = Array.isArray(s.figuren) ? s.figuren : [];
        if (liste.length !== figuren.length) {
            baue(liste);
        }
        liste.forEach((e, i) => {
            const f = figuren[i];
            [f.zx, f.zy] = mitte(e.pos);
            ring(f, s.am_zug !== null && e.farbe === s.am_zug);
            zeichne(f);
        });
        if (!gleitet) {
            gleitet = true;
            requestAnimationFrame(schritt);
        }
    }

    function ergebnis(s) {
        const box = document.getElementById("ergebnis");
        const zeilen = document.getElementById("platzierungen");
        const d = zeilen.dataset;
        const liste = Array.isArray(s.platzierungen) ? s.platzierungen : [];
        zeilen.replaceChildren();
        let y = Number(d.y);
        for (const p of liste) {
            const platz = Number(p.platz);
            if (!(platz >= 1 && platz <= 4)) {
                continue;
            }
            const t = document.createElementNS(SVG, "text");
            t.setAttribute("x", d.x);
            t.setAttribute("y", String(y));
            t.setAttribute("dominant-baseline", "hanging");
            t.setAttribute("font-size", d.groesse);
            t.setAttribute("font-weight", "bold");
            t.setAttribute("fill", ZB.farbe(p.farbe) || d.farbe);
            t.textContent = MEDAILLEN[platz - 1] + ": " + String(p.name);
            zeilen.appendChild(t);
            y += Number(d.abstand);
        }
        box.classList.toggle("versteckt", s.zustand !== "beendet");
    }

    function seite(s) {
        document.getElementById("zustand").textContent = ZB.zustand(s.zustand);
        document.getElementById("dauer").textContent = ZB.laufzeit(s, empfangen);
        const w = Number(s.wuerfel);
        const hat = Number.isInteger(w) && w >= 1 && w <= 6;
        document.getElementById("wuerfel").textContent = hat ? WUERFEL[w - 1] : "–";
        document.getElementById("augen").textContent = hat ? String(w) : "";
        const ul = document.getElementById("plaetze");
        ul.replaceChildren();
        for (const p of Array.isArray(s.plaetze) ? s.plaetze : []) {
            const li = ZB.platz(p);
            li.dataset.farbe = String(p.farbe);
            if (p.farbe === s.am_zug) {
                li.classList.add("amzug");
            }
            ul.appendChild(li);
        }
    }

    function neu(s, vomStrom) {
        if (!vomStrom && live) {
            return;
        }
        live = live || vomStrom;
        if (s.zustand === "entfernt") {
            document.getElementById("zustand").textContent = ZB.zustand(s.zustand);
            ende();
            return;
        }
        spiel = s;
        empfangen = performance.now();
        brett(s);
        seite(s);
        ergebnis(s);
    }

    ZB.hole("/api/spiel/" + nummer, (d) => neu(d, false));
    const ende = ZB.live("/live/spiel/" + nummer, (d) => neu(d, true));
    setInterval(() => {
        if (spiel) {
            document.getElementById("dauer").textContent = ZB.laufzeit(spiel, empfangen);
        }
    }, 1000);
})();

// SPDX-License-Identifier: MIT
// A player's page: the rating after each of their games as a plot, their placings and their
// last games. The name comes from the address and goes back to the server as it came.
"use strict";

(() => {
    const BREITE = 600;
    const HOEHE = 240;
    const PUNKTE_BIS = 200;
    const RAND = 8;

    function spiele(n) {
        return n + (n === 1 ? " Spiel" : " Spiele");
    }
    const segment = location.pathname.slice("/spieler/".length);
    const $ = (id) => document.getElementById(id);

    function plot(verlauf) {
        const n = verlauf.length;
        // Each point is [game, place, mu, sigma].
        const mu = verlauf.map((p) => Number(p[2]));
        const wert = verlauf.map((p) => Number(p[2]) - 3 * Number(p[3]));
        const oben = verlauf.map((p) => Number(p[2]) + 3 * Number(p[3]));
        // Not Math.min(...wert): a long history would pass the limit on arguments.
        const min = wert.reduce((a, v) => Math.min(a, v), 0);
        const max = oben.reduce((a, v) => Math.max(a, v), 1);
        // A margin all round, so that the dots at the ends are whole.
        const x = (i) => RAND + (n > 1 ? (i / (n - 1)) * (BREITE - 2 * RAND) : BREITE / 2 - RAND);
        const y = (v) => HOEHE - RAND - ((v - min) / (max - min)) * (HOEHE - 2 * RAND);
        const punkte = (werte) => werte.map((v, i) => x(i) + "," + y(v)).join(" ");
        $("wert-linie").setAttribute("points", punkte(wert));
        $("mu-linie").setAttribute("points", punkte(mu));
        // The band: along the upper edge, and back along the lower one.
        const rand = (werte) => werte.map((v, i) => x(i) + "," + y(v));
        $("band").setAttribute("points", rand(oben).concat(rand(wert).reverse()).join(" "));
        // Few games: a dot on each, as a line of one point draws nothing.
        const punkte_g = $("punkte");
        punkte_g.replaceChildren();
        if (n <= PUNKTE_BIS) {
            wert.forEach((v, i) => {
                const c = document.createElementNS("http://www.w3.org/2000/svg", "circle");
                c.setAttribute("cx", String(x(i)));
                c.setAttribute("cy", String(y(v)));
                c.setAttribute("r", "4");
                punkte_g.appendChild(c);
            });
        }
        $("spanne").textContent = "Achse " + Math.floor(min) + " bis " + Math.ceil(max) + ", " +
            spiele(n);
    }

    function zeige(d) {
        $("name").textContent = String(d.name);
        document.title = "Zwirbelbahn – " + String(d.name);
        $("werte").textContent = "Rang " + Number(d.rang) + " · Wertung " +
            ZB.eine_stelle(d.wert) + " · μ " + ZB.eine_stelle(d.mu) + " · σ " +
            ZB.eine_stelle(d.sigma) + " · " + spiele(Number(d.spiele));
        const verlauf = Array.isArray(d.verlauf) ? d.verlauf : [];
        plot(verlauf);
        const plaetze = [0, 0, 0, 0];
        for (const p of verlauf) {
            const i = Number(p[1]) - 1;
            if (i >= 0 && i < 4) {
                plaetze[i] += 1;
            }
        }
        document.querySelectorAll("#platzierungen-zahl tbody td").forEach((td, i) => {
            td.textContent = String(plaetze[i]);
        });
        const zeilen = (Array.isArray(d.letzte) ? d.letzte : []).map((s) => {
            const tr = ZB.element("tr");
            tr.appendChild(ZB.spiel_zelle(s.nummer));
            tr.appendChild(ZB.element("td", "", ZB.datum(s.beendet_ms)));
            const platz = ZB.element("td", "", Number(s.platz) + ". ");
            platz.prepend(ZB.chip(s.farbe));
            tr.appendChild(platz);
            const tisch = ZB.element("td", "tisch");
            (Array.isArray(s.plaetze) ? s.plaetze : []).forEach((name, i) => {
                if (i > 0) {
                    tisch.appendChild(document.createTextNode(", "));
                }
                tisch.appendChild(ZB.spieler_link(name));
            });
            tr.appendChild(tisch);
            return tr;
        });
        document.querySelector("#letzte tbody").replaceChildren(...zeilen);
    }

    fetch("/api/spieler/" + segment, { cache: "no-store" })
        .then((r) => (r.ok ? r.json() : Promise.reject(r.status)))
        .then(zeige)
        .catch((status) => {
            $("fehler").textContent = "Dieser Spieler ist nicht abrufbar (" + String(status) + ").";
            $("fehler").classList.remove("versteckt");
        });
})();

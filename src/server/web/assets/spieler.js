// SPDX-License-Identifier: MIT
// A player's page: their rating over all their games as a plot, how often they took each place,
// and their games, a page at a time. The name comes from the address and goes back to the
// server as it came.
"use strict";

(() => {
    const BREITE = 600;
    const HOEHE = 240;
    const PUNKTE_BIS = 200;
    const RAND = 8;

    // A count the German way: 1.000.001.
    const zahl = (n) => Number(n).toLocaleString("de-DE");

    function spiele(n) {
        return zahl(n) + (n === 1 ? " Spiel" : " Spiele");
    }
    const segment = location.pathname.slice("/spieler/".length);
    const $ = (id) => document.getElementById(id);

    function plot(verlauf) {
        const n = verlauf.length;
        // Each point is [n-th game, game number, place, mu, sigma]: every game's while there are
        // few, every s-th one's and the latest's after, so the x axis counts games.
        const spiel = verlauf.map((p) => Number(p[0]));
        const mu = verlauf.map((p) => Number(p[3]));
        const wert = verlauf.map((p) => Number(p[3]) - 3 * Number(p[4]));
        const oben = verlauf.map((p) => Number(p[3]) + 3 * Number(p[4]));
        // Not Math.min(...wert): a long history would pass the limit on arguments.
        const min = wert.reduce((a, v) => Math.min(a, v), 0);
        const max = oben.reduce((a, v) => Math.max(a, v), 1);
        const erstes = n > 0 ? spiel[0] : 1;
        const letztes = n > 0 ? spiel[n - 1] : 1;
        // A margin all round, so that the dots at the ends are whole.
        const x = (i) => RAND + (letztes > erstes
            ? ((spiel[i] - erstes) / (letztes - erstes)) * (BREITE - 2 * RAND)
            : BREITE / 2 - RAND);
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
            spiele(letztes) + (n < letztes ? " (" + zahl(n) + " Punkte)" : "");
    }

    function zeilen(liste) {
        return liste.map((s) => {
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
    }

    // The cursor of the next page of games, or null once all are shown.
    let weiter = null;

    function zeige_weiter(cursor) {
        weiter = typeof cursor === "string" ? cursor : null;
        $("aeltere").classList.toggle("versteckt", weiter === null);
    }

    function zeige(d) {
        $("name").textContent = String(d.name);
        document.title = "Zwirbelbahn – " + String(d.name);
        $("werte").textContent = "Rang " + Number(d.rang) + " · Wertung " +
            ZB.eine_stelle(d.wert) + " · μ " + ZB.eine_stelle(d.mu) + " · σ " +
            ZB.eine_stelle(d.sigma) + " · " + spiele(Number(d.spiele));
        const verlauf = Array.isArray(d.verlauf) ? d.verlauf : [];
        plot(verlauf);
        const plaetze = Array.isArray(d.plaetze) ? d.plaetze : [];
        document.querySelectorAll("#platzierungen-zahl tbody td").forEach((td, i) => {
            td.textContent = zahl(plaetze[i] || 0);
        });
        const liste = Array.isArray(d.letzte) ? d.letzte : [];
        document.querySelector("#letzte tbody").replaceChildren(...zeilen(liste));
        zeige_weiter(d.weiter);
    }

    const adresse = "/api/spieler/" + segment;

    function hole(url) {
        return fetch(url, { cache: "no-store" })
            .then((r) => (r.ok ? r.json() : Promise.reject(r.status)));
    }

    function melde(status) {
        $("fehler").textContent = "Dieser Spieler ist nicht abrufbar (" + String(status) + ").";
        $("fehler").classList.remove("versteckt");
    }

    // The next page of games goes below those shown.
    $("aeltere").addEventListener("click", () => {
        if (weiter === null) {
            return;
        }
        const knopf = $("aeltere");
        knopf.disabled = true;
        hole(adresse + "?vor=" + encodeURIComponent(weiter))
            .then((d) => {
                const liste = Array.isArray(d.letzte) ? d.letzte : [];
                document.querySelector("#letzte tbody").append(...zeilen(liste));
                zeige_weiter(d.weiter);
            })
            .catch(melde)
            .finally(() => {
                knopf.disabled = false;
            });
    });

    hole(adresse).then(zeige).catch(melde);
})();

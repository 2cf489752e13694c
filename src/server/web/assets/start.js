// SPDX-License-Identifier: MIT
// The list of games: filled from /api/spiele, then kept current by /live/spiele.
"use strict";

(() => {
    const tbody = document.querySelector("#spiele tbody");
    const leer = document.getElementById("leer");
    const weitere = document.getElementById("weitere");
    // Rows shown at most, however many games there are; the server sends no more than this
    // either, and counts the rest in "weitere".
    const HOECHSTENS = 300;
    let liste = null;
    let empfangen = 0;
    let live = false;

    // A row of either table begins with its game's number, linked to its page.
    function zeile_von(spiel) {
        const tr = ZB.element("tr");
        tr.dataset.nummer = String(spiel.nummer);
        tr.appendChild(ZB.spiel_zelle(spiel.nummer));
        return tr;
    }

    function zeile(spiel) {
        const tr = zeile_von(spiel);
        tr.appendChild(ZB.element("td", "", ZB.zustand(spiel.zustand)));
        const plaetze = ZB.element("td");
        const ul = ZB.element("ul", "plaetze");
        let amZug = null;
        for (const p of Array.isArray(spiel.plaetze) ? spiel.plaetze : []) {
            ul.appendChild(ZB.platz(p));
            if (p.farbe === spiel.am_zug) {
                amZug = p;
            }
        }
        plaetze.appendChild(ul);
        tr.appendChild(plaetze);
        const zug = ZB.element("td", "amzug");
        if (amZug) {
            zug.appendChild(ZB.chip(amZug.farbe));
            zug.appendChild(document.createTextNode(amZug.name || String(amZug.farbe)));
        } else {
            zug.textContent = "–";
        }
        tr.appendChild(zug);
        tr.appendChild(ZB.element("td", "dauer", ZB.laufzeit(spiel, empfangen)));
        return tr;
    }

    // 1234567 as "1 234 567", thousands set apart by a narrow space as in German print.
    function tausender(n) {
        return String(n).replace(/\B(?=(\d{3})+(?!\d))/g, "\u202f");
    }

    function angezeigt() {
        const spiele = liste && Array.isArray(liste.spiele) ? liste.spiele : [];
        return spiele.slice(0, HOECHSTENS);
    }

    function zeige() {
        const alle = liste && Array.isArray(liste.spiele) ? liste.spiele : [];
        const spiele = angezeigt();
        const mehr = Math.max(0, Number(liste && liste.weitere) || 0);
        const rest = alle.length - spiele.length + mehr;
        tbody.replaceChildren(...spiele.map(zeile));
        leer.classList.toggle("versteckt", spiele.length > 0 || rest > 0);
        weitere.textContent =
            rest === 1 ? "und 1 weiteres Spiel" : "und " + tausender(rest) + " weitere Spiele";
        weitere.classList.toggle("versteckt", rest === 0);
    }

    function neu(daten, vomStrom) {
        if (!vomStrom && live) {
            return;
        }
        live = live || vomStrom;
        liste = daten;
        empfangen = performance.now();
        zeige();
    }

    // Finished games on file, newest first, fifty at a time; each links to its replay.
    const beendete = document.querySelector("#beendete tbody");
    const mehr = document.getElementById("mehr");
    let weiter = null;

    function beendet(spiel) {
        const tr = zeile_von(spiel);
        tr.appendChild(ZB.element("td", "", ZB.datum(spiel.beendet_ms)));
        const ol = ZB.element("ul", "plaetze");
        const plaetze = Array.isArray(spiel.plaetze) ? spiel.plaetze.slice() : [];
        plaetze.sort((x, y) => (Number(x.platz) || 9) - (Number(y.platz) || 9));
        for (const p of plaetze) {
            const li = ZB.element("li", "", p.platz ? Number(p.platz) + ". " : "– ");
            li.appendChild(ZB.chip(p.farbe));
            li.appendChild(ZB.spieler_link(p.name));
            ol.appendChild(li);
        }
        const td = ZB.element("td");
        td.appendChild(ol);
        tr.appendChild(td);
        return tr;
    }

    function lade_beendete() {
        const url = "/api/beendete" + (weiter !== null ? "?vor=" + encodeURIComponent(weiter) : "");
        fetch(url, { cache: "no-store" })
            .then((r) => (r.ok ? r.json() : null))
            .then((d) => {
                if (!d || !Array.isArray(d.spiele)) {
                    return;
                }
                d.spiele.forEach((s) => beendete.appendChild(beendet(s)));
                weiter = d.weiter;
                mehr.classList.toggle("versteckt", weiter === null);
                document
                    .getElementById("beendete-teil")
                    .classList.toggle("versteckt", beendete.children.length === 0);
            })
            .catch(() => {});
    }
    mehr.addEventListener("click", lade_beendete);
    lade_beendete();

    ZB.hole("/api/spiele", (d) => neu(d, false));
    ZB.live("/live/spiele", (d) => neu(d, true));
    // The durations count on between events.
    setInterval(() => {
        const spiele = angezeigt();
        tbody.querySelectorAll("tr").forEach((tr, i) => {
            if (spiele[i]) {
                tr.querySelector(".dauer").textContent = ZB.laufzeit(spiele[i], empfangen);
            }
        });
    }, 1000);
})();

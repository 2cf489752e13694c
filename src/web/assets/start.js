// The list of games: filled from /api/spiele, then kept current by /live/spiele.
"use strict";

(() => {
    const tbody = document.querySelector("#spiele tbody");
    const leer = document.getElementById("leer");
    let liste = null;
    let empfangen = 0;
    let live = false;

    function zeile(spiel) {
        const tr = ZB.element("tr");
        tr.dataset.nummer = String(spiel.nummer);
        const nummer = ZB.element("td");
        const a = ZB.element("a", "", "Spiel " + Number(spiel.nummer));
        a.href = "/spiel/" + encodeURIComponent(Number(spiel.nummer));
        nummer.appendChild(a);
        tr.appendChild(nummer);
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

    function zeige() {
        const spiele = liste && Array.isArray(liste.spiele) ? liste.spiele : [];
        tbody.replaceChildren(...spiele.map(zeile));
        leer.classList.toggle("versteckt", spiele.length > 0);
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

    ZB.hole("/api/spiele", (d) => neu(d, false));
    ZB.live("/live/spiele", (d) => neu(d, true));
    // The durations count on between events.
    setInterval(() => {
        const spiele = liste && Array.isArray(liste.spiele) ? liste.spiele : [];
        tbody.querySelectorAll("tr").forEach((tr, i) => {
            if (spiele[i]) {
                tr.querySelector(".dauer").textContent = ZB.laufzeit(spiele[i], empfangen);
            }
        });
    }, 1000);
})();

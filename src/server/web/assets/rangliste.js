// SPDX-License-Identifier: MIT
// The rating list: every rated name, best first, each linking to its page.
"use strict";

(() => {
    const tbody = document.querySelector("#rangliste tbody");

    function zeile(s) {
        const tr = ZB.element("tr");
        tr.appendChild(ZB.element("td", "", String(Number(s.rang))));
        const name = ZB.element("td");
        name.appendChild(ZB.spieler_link(s.name));
        tr.appendChild(name);
        tr.appendChild(ZB.element("td", "zahl", ZB.eine_stelle(s.wert)));
        tr.appendChild(ZB.element("td", "zahl", ZB.eine_stelle(s.mu)));
        tr.appendChild(ZB.element("td", "zahl", ZB.eine_stelle(s.sigma)));
        tr.appendChild(ZB.element("td", "zahl", String(Number(s.spiele))));
        return tr;
    }

    fetch("/api/rangliste", { cache: "no-store" })
        .then((r) => (r.ok ? r.json() : Promise.reject(r.status)))
        .then((d) => {
            const liste = Array.isArray(d.spieler) ? d.spieler : [];
            tbody.replaceChildren(...liste.map(zeile));
            document.getElementById("leer").classList.toggle("versteckt", liste.length > 0);
        })
        .catch((status) => {
            const f = document.getElementById("fehler");
            f.textContent = "Die Rangliste ist gerade nicht verfügbar (" + String(status) + ").";
            f.classList.remove("versteckt");
        });
})();

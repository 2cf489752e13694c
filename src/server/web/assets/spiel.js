// SPDX-License-Identifier: MIT
// One game's board (see brett.js): the pieces glide to where the last event put them, as in the
// client, and the side shows seats, turn, die and state; the result box covers the board once
// it is over.
// A finished game opens as a replay of its log: any step of it on the same board, with the
// chances along the game and its blunders beside it. A running game can switch to the replay
// of its past and back.
"use strict";

(() => {
    const SVG = "http://www.w3.org/2000/svg";
    const nummer = document.body.dataset.spiel;
    const tafel = ZBBrett.neu(document.getElementById("brett"));

    let spiel = null;
    let empfangen = 0;
    let live = false;
    let ende = () => {}; // ends the live stream (see ZB.live)

    function brett(s) {
        tafel.zeige(
            (Array.isArray(s.figuren) ? s.figuren : []).map((f) => ({ farbe: f.farbe, pos: f.pos })),
            s.am_zug === undefined ? null : s.am_zug,
        );
    }

    function ergebnis(s) {
        tafel.ergebnis(s.platzierungen, s.zustand === "beendet");
    }

    // The die: its face and its number, or a dash while there is none.
    function zeige_wuerfel(wert) {
        const w = ZB.wuerfel(wert);
        document.getElementById("wuerfel").textContent = w ? w.seite : "–";
        document.getElementById("augen").textContent = w ? String(w.augen) : "";
    }

    function seite(s) {
        document.getElementById("zustand").textContent = ZB.zustand(s.zustand);
        document.getElementById("dauer").textContent = ZB.laufzeit(s, empfangen);
        zeige_wuerfel(s.wuerfel);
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
        if (modus !== "live") {
            spiel = s; // shown when the reader switches back
            return;
        }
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

    // ---- The replay ----

    const BREITE = 400; // the chance plot's drawing size (its viewBox)
    const HOEHE = 200;
    const NACHLADEN_MS = 5000; // while the analysis is being made
    const $ = (id) => document.getElementById(id);
    let modus = document.body.dataset.modus === "verlauf" ? "verlauf" : "live";
    let verlauf = null; // the log as /api/spiel/N/protokoll gives it
    let aktuell = 0;
    let spielt = null; // the playback's timer
    let nachladen = null;

    function farbname(f) {
        return typeof f === "string" ? f : "–";
    }

    function ort(x) {
        const n = Number(x);
        if (n < 0) {
            return "Haus";
        }
        const spur = tafel.spur.length;
        return n >= spur ? "Ziel " + (n - spur + 1) : "Feld " + n;
    }

    // One log entry in words.
    function beschreibe(a) {
        const f = farbname(a.farbe);
        switch (a.art) {
            case "wurf":
                return f + " würfelt " + Number(a.augen);
            case "zug":
                return f + " zieht Figur " + (Number(a.figur) + 1) + " von " + ort(a.von) +
                    " auf " + ort(a.nach);
            case "schlag":
                return f + " schlägt " + farbname(a.opfer_farbe) + " (Figur " +
                    (Number(a.opfer_figur) + 1) + ")";
            case "fertig":
                return f + " ist fertig: " + Number(a.platz) + ". Platz";
            case "beitritt":
                return String(a.name) + " setzt sich auf " + f;
            case "abgang":
                return "Der Mensch auf " + f + " geht";
            case "bot":
                return "Ein Bot übernimmt " + f;
            case "start":
                return "Das Spiel beginnt";
            default:
                return String(a.art);
        }
    }

    function anzahl() {
        return verlauf ? verlauf.aktionen.length : 0;
    }

    function stellung_als_spiel(k) {
        const st = verlauf.stellungen[k];
        const farben = verlauf.plaetze.map((p) => p.farbe);
        return {
            am_zug: st.am_zug,
            figuren: st.figuren.map((pos, i) => ({
                farbe: farben[Math.floor(i / tafel.jeFarbe)],
                pos,
            })),
        };
    }

    function zeige_schritt(k) {
        if (!verlauf || verlauf.stellungen.length === 0) {
            return;
        }
        aktuell = Math.max(0, Math.min(anzahl(), k));
        const st = verlauf.stellungen[aktuell];
        brett(stellung_als_spiel(aktuell));
        $("regler").value = String(aktuell);
        $("schrittzahl").textContent = "Schritt " + aktuell + " von " + anzahl();
        $("beschreibung").textContent =
            aktuell === 0 ? "Vor der ersten Aktion" : beschreibe(verlauf.aktionen[aktuell - 1]);
        zeige_wuerfel(st.wuerfel);
        document.querySelectorAll("#plaetze li").forEach((li) => {
            li.classList.toggle("amzug", li.dataset.farbe === st.am_zug);
        });
        const x = anzahl() > 0 ? (aktuell / anzahl()) * BREITE : 0;
        $("marke").setAttribute("x1", String(x));
        $("marke").setAttribute("x2", String(x));
        if (aktuell >= anzahl()) {
            halte_an();
        }
    }

    function halte_an() {
        clearInterval(spielt);
        spielt = null;
        $("abspielen").textContent = "▶ Abspielen";
    }

    function spiele_ab() {
        if (spielt !== null) {
            halte_an();
            return;
        }
        if (aktuell >= anzahl()) {
            zeige_schritt(0);
        }
        $("abspielen").textContent = "⏸ Pause";
        spielt = setInterval(() => zeige_schritt(aktuell + 1), 1000 / Number($("tempo").value));
    }

    function zeichne_chancen() {
        const kurven = $("kurven");
        kurven.replaceChildren();
        const n = Math.max(1, verlauf.chancen.length - 1);
        verlauf.plaetze.forEach((p, f) => {
            const linie = document.createElementNS(SVG, "polyline");
            linie.setAttribute("class", "chance");
            linie.dataset.farbe = String(p.farbe);
            linie.setAttribute("stroke", ZB.farbe(p.farbe));
            linie.setAttribute(
                "points",
                verlauf.chancen
                    .map((c, k) => (k / n) * BREITE + "," + (1 - Number(c[f])) * HOEHE)
                    .join(" "),
            );
            kurven.appendChild(linie);
        });
    }

    function zeige_besser(p) {
        const alt = document.getElementById("besser-ring");
        if (alt) {
            alt.remove();
        }
        if (!p) {
            $("besser").textContent = "";
            return;
        }
        const [x, y] = tafel.mitte(p.besser_nach);
        const c = tafel.kreis(tafel.besser.radius, "none");
        c.id = "besser-ring";
        c.setAttribute("cx", String(x));
        c.setAttribute("cy", String(y));
        c.setAttribute("stroke", ZB.farbe(p.farbe));
        c.setAttribute("stroke-width", tafel.besser.breite);
        c.setAttribute("stroke-dasharray", tafel.besser.strich);
        tafel.ebene.parentNode.appendChild(c);
        $("besser").textContent = farbname(p.farbe) + " zog Figur " + (Number(p.figur) + 1) +
            ". Besser: Figur " + (Number(p.besser) + 1) + " auf das markierte Feld (" +
            prozent(p.beste) + " statt " + prozent(p.chance) + ").";
    }

    function prozent(x) {
        return (Number(x) * 100).toFixed(1) + " %";
    }

    function zeichne_analyse() {
        const liste = $("patzer");
        const marken = $("patzer-marken");
        liste.replaceChildren();
        marken.replaceChildren();
        const n = Math.max(1, anzahl());
        const patzer = Array.isArray(verlauf.patzer) ? verlauf.patzer : [];
        for (const p of patzer) {
            const li = ZB.element("li");
            const knopf = ZB.element(
                "button",
                "patzer-knopf",
                farbname(p.farbe) + ", Aktion " + (Number(p.schritt) + 1) + ": −" +
                    (Number(p.verlust) * 100).toFixed(1) + " Prozentpunkte",
            );
            knopf.type = "button";
            knopf.prepend(ZB.chip(p.farbe));
            knopf.addEventListener("click", () => {
                halte_an();
                zeige_schritt(Number(p.schritt));
                zeige_besser(p);
            });
            li.appendChild(knopf);
            liste.appendChild(li);
            const m = document.createElementNS(SVG, "circle");
            m.setAttribute("class", "patzer-marke");
            m.setAttribute("r", "4");
            m.setAttribute("cx", String(((Number(p.schritt) + 1) / n) * BREITE));
            m.setAttribute("cy", String((1 - Number(p.chance)) * HOEHE));
            m.setAttribute("fill", ZB.farbe(p.farbe));
            marken.appendChild(m);
        }
        const hinweis = {
            fertig: patzer.length === 0 ? "Keine Patzer: jeder Zug war (fast) der beste." : "",
            folgt: "Analyse wird berechnet …",
            keine:
                verlauf.zustand === "beendet"
                    ? "Für dieses Spiel gibt es keine Analyse."
                    : "Patzer gibt es erst, wenn das Spiel beendet ist.",
        };
        $("analyse-hinweis").textContent = hinweis[verlauf.analyse] || "";
        // A list of blunders only where there is an analysis to find them in.
        $("patzer-titel").classList.toggle("versteckt", verlauf.analyse !== "fertig");
        // Asked again only while the server is still working on it; "keine" is final.
        clearTimeout(nachladen);
        if (verlauf.analyse === "folgt" && modus === "verlauf") {
            nachladen = setTimeout(() => lade(false), NACHLADEN_MS);
        }
    }

    function zeige_verlauf(d, erstesMal) {
        verlauf = d;
        seite({ zustand: d.zustand, plaetze: d.plaetze, wuerfel: null, am_zug: null });
        $("zustand").textContent = "Verlauf – " + ZB.zustand(d.zustand);
        $("dauer").textContent = d.aktionen.length + " Aktionen";
        $("ergebnis").classList.add("versteckt");
        const fehler = $("verlauf-fehler");
        if (d.fehler !== null || d.stellungen.length !== d.aktionen.length + 1) {
            // Never a board that did not happen: no pieces, and the reason.
            tafel.leere();
            fehler.textContent = "Dieser Verlauf lässt sich nicht nachspielen: " + String(d.fehler);
            fehler.classList.remove("versteckt");
            $("verlauf").classList.add("versteckt");
            $("analyse").classList.add("versteckt");
            return;
        }
        fehler.classList.add("versteckt");
        document.body.classList.add("nachspiel");
        $("verlauf").classList.remove("versteckt");
        $("analyse").classList.remove("versteckt");
        $("regler").max = String(anzahl());
        zeichne_chancen();
        zeichne_analyse();
        zeige_schritt(erstesMal ? anzahl() : aktuell);
    }

    function lade(erstesMal) {
        fetch("/api/spiel/" + nummer + "/protokoll", { cache: "no-store" })
            .then((r) => (r.ok ? r.json() : null))
            .then((d) => {
                if (d && Array.isArray(d.aktionen) && modus === "verlauf") {
                    zeige_verlauf(d, erstesMal);
                }
            })
            .catch(() => {});
    }

    function wechsle(neuerModus) {
        modus = neuerModus;
        halte_an();
        zeige_besser(null);
        const umschalter = $("umschalter");
        umschalter.textContent = modus === "live" ? "Verlauf ansehen" : "Zurück zu Live";
        if (modus === "verlauf") {
            lade(true);
            return;
        }
        clearTimeout(nachladen);
        document.body.classList.remove("nachspiel");
        $("verlauf").classList.add("versteckt");
        $("analyse").classList.add("versteckt");
        $("verlauf-fehler").classList.add("versteckt");
        if (spiel) {
            neu(spiel, live);
        }
    }

    $("anfang").addEventListener("click", () => {
        halte_an();
        zeige_schritt(0);
    });
    $("zurueck").addEventListener("click", () => {
        halte_an();
        zeige_schritt(aktuell - 1);
    });
    $("vor").addEventListener("click", () => {
        halte_an();
        zeige_schritt(aktuell + 1);
    });
    $("ende").addEventListener("click", () => {
        halte_an();
        zeige_schritt(anzahl());
    });
    $("abspielen").addEventListener("click", spiele_ab);
    $("tempo").addEventListener("change", () => {
        if (spielt !== null) {
            halte_an();
            spiele_ab();
        }
    });
    $("regler").addEventListener("input", () => {
        halte_an();
        zeige_besser(null);
        zeige_schritt(Number($("regler").value));
    });
    $("chancen").addEventListener("click", (e) => {
        const r = $("chancen").getBoundingClientRect();
        if (r.width > 0 && verlauf) {
            halte_an();
            zeige_schritt(Math.round(((e.clientX - r.left) / r.width) * anzahl()));
        }
    });
    $("umschalter").addEventListener("click", () =>
        wechsle(modus === "live" ? "verlauf" : "live"),
    );

    if (modus === "verlauf") {
        lade(true);
    } else {
        $("umschalter").classList.remove("versteckt");
        ZB.hole("/api/spiel/" + nummer, (d) => neu(d, false));
        ende = ZB.live("/live/spiel/" + nummer, (d) => neu(d, true));
        setInterval(() => {
            if (spiel && modus === "live") {
                document.getElementById("dauer").textContent = ZB.laufzeit(spiel, empfangen);
            }
        }, 1000);
    }
})();

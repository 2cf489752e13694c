// SPDX-License-Identifier: MIT
#include "server/spiel/analyse.h"

#include <algorithm>
#include <cmath>

#include "server/spiel/bewertung.h"
#include "server/spiel/nachspiel.h"

namespace zb::server {

// Works out the chances along a game and finds the human moves that cost too much. beginne_analyse
// replays the log once into positions; analysiere_weiter then walks log and positions side by
// side, a slice per call, until it returns true. Its place, the seats humans hold and the blunders
// found live in the Analyselauf between calls. chancen_verlauf is independent of that and needs
// only positions.
std::vector<std::array<double, ANZAHL_FARBEN>>
chancen_verlauf(const Netz& netz, const std::vector<Spiel>& stellungen) {
    std::vector<std::array<double, ANZAHL_FARBEN>> verlauf;
    verlauf.reserve(stellungen.size());
    for (std::size_t k = 0; k < stellungen.size(); ++k) {
        // Most entries change nothing on the board (a roll without a move, a seat's change):
        // the estimate is then the one before.
        const bool wie_vorher = k > 0 && stellungen[k].schritt == stellungen[k - 1].schritt &&
                                stellungen[k].platzierung == stellungen[k - 1].platzierung;
        verlauf.push_back(wie_vorher ? verlauf.back() : sieg_chancen(netz, stellungen[k]));
    }
    return verlauf;
}

Analyselauf beginne_analyse(const Netz& netz, std::vector<Aktion> protokoll) {
    Analyselauf lauf;
    lauf.ergebnis.bewertung = netz_kennung(netz);
    Nachspiel n = spiele_nach(protokoll);
    if (!n.ok()) {
        lauf.fehler = std::move(n.fehler);
        return lauf;
    }
    // Moved only after the replay has read it. When the replay fails, log and positions stay empty
    // and `fehler` alone tells the run is over.
    lauf.protokoll = std::move(protokoll);
    lauf.stellungen = std::move(n.stellungen);
    return lauf;
}

bool analysiere_weiter(const Netz& netz, Analyselauf& lauf, std::size_t zuege) {
    if (!lauf.fehler.empty()) {
        return true;
    }
    std::size_t bewertet = 0;
    // Only human moves with a choice count towards `zuege`; other entries are passed over for
    // free, so one call may cover many of them. With `zuege` 0 nothing advances.
    while (lauf.naechste < lauf.protokoll.size() && bewertet < zuege) {
        // Advanced before the entry is looked at, so whichever way the switch is left, the next
        // call does not judge it again.
        const std::size_t k = lauf.naechste++;
        const Aktion& a = lauf.protokoll[k];
        switch (a.art) {
        case Aktion::Art::Beitritt:
            lauf.mensch[a.farbe] = true;
            break;
        case Aktion::Art::Abgang:
        case Aktion::Art::Bot:
            lauf.mensch[a.farbe] = false;
            break;
        case Aktion::Art::Zug: {
            if (!lauf.mensch[a.farbe]) {
                break;
            }
            // The position before the move is the one after the first k entries.
            const std::vector<Zugwert> werte = zug_chancen(netz, lauf.stellungen[k]);
            if (werte.size() < 2) {
                break; // no choice, no blunder
            }
            ++bewertet;
            auto gemacht = std::find_if(werte.begin(), werte.end(),
                                        [&](const Zugwert& w) { return w.figur == a.figur(); });
            // Worths that are not numbers come last, so a bad first one means there is no usable
            // best. Unchecked, a NaN would fail the comparison below and the move would pass as
            // harmless.
            if (gemacht != werte.end() &&
                (!std::isfinite(werte.front().chance) || !std::isfinite(gemacht->chance))) {
                ++lauf.ohne_wert; // no figure to say what the move cost
                break;
            }
            // With a best chance of 0.42, a move worth 0.38 costs 0.04 and is kept; one worth 0.40
            // costs 0.02 and is not.
            if (gemacht != werte.end() &&
                werte.front().chance - gemacht->chance >= PATZER_SCHWELLE) {
                lauf.ergebnis.patzer.push_back({k, a.farbe, a.figur(), werte.front().figur,
                                                gemacht->chance, werte.front().chance});
            }
            break;
        }
        default:
            break;
        }
    }
    return lauf.naechste >= lauf.protokoll.size();
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
#include "server/spiel/wiedergabe.h"

#include <utility>

#include "server/spiel/nachspiel.h"
#include "server/spiel/regeln.h"

namespace zb::server {

const char* stand_name(Analysestand stand) {
    static constexpr const char* NAMEN[] = {"keine", "folgt", "fertig"};
    return NAMEN[static_cast<std::size_t>(stand)];
}

namespace {

// The steps a reader counts: every entry of the log but the chat.
struct Schritte {
    std::vector<std::size_t> gezeigt;     // the entries shown, by their index in the log
    std::vector<std::size_t> schritt_von; // for each entry, the number of those shown before it
};

Schritte schritte_von(const std::vector<Aktion>& log) {
    Schritte s;
    s.schritt_von.resize(log.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        s.schritt_von[i] = s.gezeigt.size();
        if (log[i].art != Aktion::Art::Chat) {
            s.gezeigt.push_back(i);
        }
    }
    return s;
}

// The positions before the first step and after each one shown, taken from the replay; none
// when the log did not replay.
std::vector<Spiel> gezeigte_stellungen(Nachspiel& nachspiel, const Schritte& schritte) {
    std::vector<Spiel> stellungen;
    if (nachspiel.ok()) {
        stellungen.reserve(schritte.gezeigt.size() + 1);
        stellungen.push_back(std::move(nachspiel.stellungen[0]));
        for (std::size_t i : schritte.gezeigt) {
            stellungen.push_back(std::move(nachspiel.stellungen[i + 1]));
        }
    }
    return stellungen;
}

Brett brett(const Spiel& s, bool gestartet, bool gewuerfelt) {
    Brett b;
    b.am_zug = gestartet && !s.beendet ? s.am_zug : -1;
    if (gewuerfelt) {
        b.wuerfel = s.wurf;
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            b.figuren[static_cast<std::size_t>(f * FIGUREN_PRO_FARBE + i)] =
                raster_pos(f, i, s.schritt[f][i]);
        }
    }
    return b;
}

// Whose turn and the die show only once the game was started and the die first rolled, as the
// log up to each board tells.
std::vector<Brett> bretter(const std::vector<Aktion>& log, const Schritte& schritte,
                           const std::vector<Spiel>& stellungen) {
    std::vector<Brett> aus;
    aus.reserve(stellungen.size());
    bool gestartet = false;
    bool gewuerfelt = false;
    for (std::size_t k = 0; k < stellungen.size(); ++k) {
        if (k > 0) {
            const Aktion::Art art = log[schritte.gezeigt[k - 1]].art;
            gestartet = gestartet || art == Aktion::Art::Start;
            gewuerfelt = gewuerfelt || art == Aktion::Art::Wurf;
        }
        aus.push_back(brett(stellungen[k], gestartet, gewuerfelt));
    }
    return aus;
}

// Where the better move of a blunder would have put its piece: the cell after it, from the
// position the blunder was made in.
std::optional<Zelle> besser_nach(const Spiel& vorher, const Patzer& p) {
    for (const Zug& z : legale_zuege(vorher, vorher.wurf)) {
        if (z.figur == p.besser) {
            return raster_pos(p.farbe, z.figur, z.nach);
        }
    }
    return std::nullopt;
}

std::vector<GezeigterPatzer> gezeigte_patzer(const Analyse& analyse, const std::vector<Aktion>& log,
                                             const Schritte& schritte,
                                             const std::vector<Spiel>& stellungen) {
    std::vector<GezeigterPatzer> aus;
    for (const Patzer& p : analyse.patzer) {
        if (p.aktion >= log.size() || log[p.aktion].art != Aktion::Art::Zug) {
            continue; // kept for another log than the one on file: nothing to point at
        }
        const std::size_t schritt = schritte.schritt_von[p.aktion];
        if (auto ziel = besser_nach(stellungen[schritt], p)) {
            aus.push_back({schritt, p.farbe, p.figur, p.besser, *ziel, p.chance, p.beste,
                           p.beste - p.chance});
        }
    }
    return aus;
}

} // namespace

Wiedergabe spiele_wieder(Aufzeichnung aufzeichnung, const Netz& netz) {
    std::vector<Aktion>& log = aufzeichnung.protokoll;
    const Schritte schritte = schritte_von(log);
    Nachspiel nachspiel =
        spiele_nach(log, aufzeichnung.endstand ? &*aufzeichnung.endstand : nullptr);
    const std::vector<Spiel> stellungen = gezeigte_stellungen(nachspiel, schritte);

    Wiedergabe w;
    w.bretter = bretter(log, schritte, stellungen);
    w.chancen = chancen_verlauf(netz, stellungen);
    w.bewertung = netz_kennung(netz);
    // A log that does not replay, or could not be read, is never analysed.
    if (nachspiel.ok() && aufzeichnung.unlesbar.empty()) {
        w.analyse = aufzeichnung.analyse_stand;
        if (aufzeichnung.analyse) {
            w.analyse_bewertung = aufzeichnung.analyse->bewertung;
            w.patzer = gezeigte_patzer(*aufzeichnung.analyse, log, schritte, stellungen);
        }
    }
    if (!aufzeichnung.unlesbar.empty()) {
        w.fehler = std::move(aufzeichnung.unlesbar);
    } else if (!nachspiel.ok()) {
        w.fehler = std::move(nachspiel.fehler);
    }
    std::erase_if(log, [](const Aktion& a) { return a.art == Aktion::Art::Chat; });
    w.aktionen = std::move(log);
    return w;
}

} // namespace zb::server

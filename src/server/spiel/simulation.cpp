// SPDX-License-Identifier: MIT
// One way of play against three seats of another, with no network and no delays. The caller's
// clocks are read only to report throughput and think time; the games depend on the seed alone.
#include "server/spiel/simulation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "server/spiel/stroeme.h"

namespace zb::server {

namespace {

// A game takes about a thousand actions; this cap only guards the loop against a rules bug.
constexpr int MAX_AKTIONEN = 100000;

struct Spielausgang {
    int platz = 0; // of the measured seat, 1..4
    int aktionen = 0;
};

// What one thread collects besides the per-game results.
struct Denkzeiten {
    std::vector<double> ms;
    long long erzwungen = 0;
};

Spielausgang spiele_eins(const Netz& netz, const SimAuftrag& a, const SimUhren& uhren, int nummer,
                         Denkzeiten& denk) {
    const int gruppe = nummer / ANZAHL_FARBEN;
    // Rotating the seat cancels the advantage of rolling first.
    const int ich = nummer % ANZAHL_FARBEN;
    std::array<Rng, ANZAHL_FARBEN> wuerfel;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        wuerfel[f] = strom(a.seed, gruppe, f);
    }
    // The players' own chance (ties) is shared by the group too: where both sides play alike,
    // the four games of a group are the same game.
    Rng wahl = strom(a.seed, gruppe, ANZAHL_FARBEN);
    Spiel s;
    Spielausgang aus;
    while (!s.beendet && aus.aktionen < MAX_AKTIONEN) {
        ++aus.aktionen;
        if (!s.zug_offen) {
            wuerfeln(s, wuerfel[s.am_zug]);
            continue;
        }
        if (s.am_zug != ich || a.stufe != Spielweise::Stark) {
            if (auto figur = waehle(s.am_zug == ich ? a.stufe : a.gegner, netz, s, wahl)) {
                ziehe(s, *figur);
            }
            continue;
        }
        // Only the look-ahead is timed: the other levels choose in well under a microsecond,
        // less than reading the clock costs.
        bool erzwungen = legale_zuege(s, s.wurf).size() < 2;
        const double beginn = uhren.rechenzeit_ms ? uhren.rechenzeit_ms() : 0.0;
        auto figur = waehle(a.stufe, netz, s, wahl);
        const double dauer = uhren.rechenzeit_ms ? uhren.rechenzeit_ms() - beginn : 0.0;
        if (erzwungen) {
            ++denk.erzwungen;
        } else {
            denk.ms.push_back(dauer);
        }
        if (figur) {
            ziehe(s, *figur);
        }
    }
    // A game cut off by the cap (only a rules bug could cause one) counts the seat as last
    // unless it had already finished.
    auto wo = std::find(s.platzierung.begin(), s.platzierung.end(), ich);
    aus.platz = wo != s.platzierung.end() ? static_cast<int>(wo - s.platzierung.begin()) + 1
                                          : ANZAHL_FARBEN;
    return aus;
}

// Wilson score interval at 95 %: sound also near 0 % and 100 % and for few games.
std::pair<double, double> intervall(int siege, int spiele) {
    const double z = 1.959964;
    double n = spiele;
    double p = siege / n;
    double mitte = (p + z * z / (2 * n)) / (1 + z * z / n);
    double breite = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n);
    return {mitte - breite, mitte + breite};
}

// Mean placing and its 95 % interval by the normal approximation. The games of a group share
// their dice and are correlated, so the groups are the independent samples: the variance of the
// mean comes from how far each group's sum of placings lies from its size times the mean (the
// cluster-robust estimate; with equal groups, the variance of the group means over their
// number). Per-game spread would be wrong both ways: equal sides place exactly 1, 2, 3, 4 in
// every group, and the mean is then exactly 2.5 with no uncertainty at all.
struct Platzierung {
    double mittel = 0.0;
    double unten = 1.0;
    double oben = static_cast<double>(ANZAHL_FARBEN);
};

Platzierung mittlerer_platz(const std::vector<Spielausgang>& ausgaenge) {
    Platzierung r;
    const auto n = static_cast<double>(ausgaenge.size());
    double summe = 0.0;
    for (const Spielausgang& g : ausgaenge) {
        summe += g.platz;
    }
    r.mittel = summe / n;
    const std::size_t gruppen = (ausgaenge.size() + ANZAHL_FARBEN - 1) / ANZAHL_FARBEN;
    if (gruppen < 2) {
        return r; // one group says nothing about the spread: the interval is every place
    }
    double quadrate = 0.0;
    for (std::size_t g = 0; g < gruppen; ++g) {
        double abweichung = 0.0;
        for (std::size_t i = g * ANZAHL_FARBEN;
             i < std::min(ausgaenge.size(), (g + 1) * ANZAHL_FARBEN); ++i) {
            abweichung += ausgaenge[i].platz - r.mittel;
        }
        quadrate += abweichung * abweichung;
    }
    const double k = static_cast<double>(gruppen);
    const double fehler = std::sqrt(k / (k - 1) * quadrate) / n;
    const double z = 1.959964;
    r.unten = std::max(1.0, r.mittel - z * fehler);
    r.oben = std::min(static_cast<double>(ANZAHL_FARBEN), r.mittel + z * fehler);
    return r;
}

double quantil(const std::vector<double>& sortiert, double q) {
    if (sortiert.empty()) {
        return 0.0;
    }
    auto i = static_cast<std::size_t>(q * static_cast<double>(sortiert.size() - 1) + 0.5);
    return sortiert[i];
}

} // namespace

SimErgebnis simuliere(const Netz& netz, const SimAuftrag& a, const SimUhren& uhren) {
    SimErgebnis e;
    if (a.spiele <= 0) {
        return e;
    }
    std::vector<Spielausgang> ausgaenge(static_cast<std::size_t>(a.spiele));
    std::vector<Denkzeiten> denk(static_cast<std::size_t>(std::max(1, a.threads)));
    std::atomic<int> naechstes{0};
    auto arbeite = [&](Denkzeiten& d) {
        for (int g = naechstes++; g < a.spiele; g = naechstes++) {
            ausgaenge[static_cast<std::size_t>(g)] = spiele_eins(netz, a, uhren, g, d);
        }
    };
    const double beginn = uhren.wand_s ? uhren.wand_s() : 0.0;
    {
        std::vector<std::jthread> helfer;
        for (std::size_t t = 1; t < denk.size(); ++t) {
            helfer.emplace_back(arbeite, std::ref(denk[t]));
        }
        arbeite(denk[0]);
    }
    const double dauer = uhren.wand_s ? uhren.wand_s() - beginn : 0.0;

    long long aktionen = 0;
    for (const Spielausgang& g : ausgaenge) {
        ++e.plaetze[static_cast<std::size_t>(g.platz - 1)];
        aktionen += g.aktionen;
    }
    std::vector<double> ms;
    for (const Denkzeiten& d : denk) {
        ms.insert(ms.end(), d.ms.begin(), d.ms.end());
        e.erzwungen += d.erzwungen;
    }
    std::sort(ms.begin(), ms.end());
    e.spiele = a.spiele;
    e.bot_siege = e.plaetze[0];
    const Platzierung platz = mittlerer_platz(ausgaenge);
    e.mittlerer_platz = platz.mittel;
    e.platz_unten = platz.unten;
    e.platz_oben = platz.oben;
    e.siegquote = static_cast<double>(e.bot_siege) / a.spiele;
    std::tie(e.quote_unten, e.quote_oben) = intervall(e.bot_siege, a.spiele);
    e.spiele_pro_sekunde = dauer > 0 ? a.spiele / dauer : 0.0;
    e.mittlere_zuege = static_cast<double>(aktionen) / a.spiele;
    e.entscheidungen = static_cast<long long>(ms.size());
    e.denkzeit_median_ms = quantil(ms, 0.5);
    e.denkzeit_p99_ms = quantil(ms, 0.99);
    e.denkzeit_max_ms = ms.empty() ? 0.0 : ms.back();
    return e;
}

} // namespace zb::server

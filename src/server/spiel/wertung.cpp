// SPDX-License-Identifier: MIT
#include "server/spiel/wertung.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>

#include "server/spiel/bot.h"

namespace zb::server {

namespace {

// The numbers of one update, kept from game to game: counting a hundred thousand games again
// then allocates nothing per game.
struct Rechenplatz {
    std::vector<Wertung> vorher;
    std::vector<Wertung> nachher;
    std::vector<double> staerke;
    std::vector<double> summe;
    std::vector<int> gleich;
};

// With every entrant a team of one. c is the spread of the whole game; for each entrant i, the
// sum runs over the places q at or above i's: its chance to take place q among those not yet
// placed (exp(mu/c) over the sum for everyone placed q or lower), shared among the ties at q.
// The beliefs after the game go to r.nachher.
void plackett_luce_in(const std::vector<Wertung>& vorher, std::span<const int> plaetze,
                      WertungsParameter p, Rechenplatz& r) {
    const std::size_t n = vorher.size();
    double c2 = 0.0;
    for (const Wertung& w : vorher) {
        c2 += w.sigma * w.sigma + p.beta * p.beta;
    }
    const double c = std::sqrt(c2);
    r.staerke.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        r.staerke[i] = std::exp(vorher[i].mu / c);
    }
    // By entrant q: the strengths of everyone placed as q or lower, and how many tie with q.
    r.summe.assign(n, 0.0);
    r.gleich.assign(n, 0);
    for (std::size_t q = 0; q < n; ++q) {
        for (std::size_t i = 0; i < n; ++i) {
            if (plaetze[i] >= plaetze[q]) {
                r.summe[q] += r.staerke[i];
            }
            r.gleich[q] += plaetze[i] == plaetze[q] ? 1 : 0;
        }
    }
    r.nachher.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        double omega = 0.0;
        double delta = 0.0;
        for (std::size_t q = 0; q < n; ++q) {
            if (plaetze[q] > plaetze[i]) {
                continue;
            }
            const double anteil = r.staerke[i] / r.summe[q];
            omega += ((q == i ? 1.0 : 0.0) - anteil) / r.gleich[q];
            delta += anteil * (1.0 - anteil) / r.gleich[q];
        }
        const double var = vorher[i].sigma * vorher[i].sigma;
        const double gamma = vorher[i].sigma / c;
        r.nachher[i].mu = vorher[i].mu + var / c * omega;
        r.nachher[i].sigma = std::sqrt(var * std::max(1.0 - gamma * var / c2 * delta, p.kappa));
    }
}

// Enters one game of these seats (the same entry at several seats for a name that held them)
// and places; calls `danach` once for each entry moved, with its best place in the game.
void trage_ein_in(std::span<Spielerwertung* const> sitze, std::span<const int> plaetze,
                  WertungsParameter parameter, PartieNr nummer,
                  const std::function<void(const Spielerwertung&, int)>& danach) {
    // One thread rates at a time per list; a recount runs here once per game on file.
    static thread_local Rechenplatz r;
    r.vorher.clear();
    for (const Spielerwertung* e : sitze) {
        r.vorher.push_back(e->wertung);
    }
    plackett_luce_in(r.vorher, plaetze, parameter, r);
    // Each entry at its first seat: the mean of all its seats' new beliefs, and its best place.
    // A game has a handful of seats, so looking back over them costs less than any map.
    for (std::size_t i = 0; i < sitze.size(); ++i) {
        if (std::find(sitze.begin(), sitze.begin() + static_cast<std::ptrdiff_t>(i), sitze[i]) !=
            sitze.begin() + static_cast<std::ptrdiff_t>(i)) {
            continue;
        }
        Wertung summe{0.0, 0.0};
        int anzahl = 0;
        int bester = plaetze[i];
        for (std::size_t j = i; j < sitze.size(); ++j) {
            if (sitze[j] == sitze[i]) {
                summe.mu += r.nachher[j].mu;
                summe.sigma += r.nachher[j].sigma;
                bester = std::min(bester, plaetze[j]);
                ++anzahl;
            }
        }
        Spielerwertung& e = *sitze[i];
        e.wertung = {summe.mu / anzahl, summe.sigma / anzahl};
        ++e.spiele;
        if (bester >= 1 && bester <= ANZAHL_FARBEN) {
            ++e.plaetze[static_cast<std::size_t>(bester - 1)];
        }
        e.letzte = nummer;
        if (danach) {
            danach(e, bester);
        }
    }
}

} // namespace

std::vector<Wertung> plackett_luce(const std::vector<Wertung>& vorher,
                                   const std::vector<int>& plaetze, WertungsParameter p) {
    Rechenplatz r;
    plackett_luce_in(vorher, plaetze, p, r);
    return std::move(r.nachher);
}

std::string wertungs_name(const Ausgang::Sitz& sitz, const std::string& bot_stufe) {
    if (sitz.mensch) {
        return sitz.name;
    }
    // A level this server does not know counts as the one a bot plays by default.
    switch (spielweise_aus(bot_stufe).value_or(Spielweise::Normal)) {
    case Spielweise::Leicht:
        return "Bot (leicht)";
    case Spielweise::Stark:
        return "Bot (stark)";
    case Spielweise::Zufall:
    case Spielweise::Normal:
        break;
    }
    return "Bot (normal)";
}

std::optional<Wertungsspiel> wertungsspiel(const Ausgang& ausgang) {
    Wertungsspiel w;
    w.nummer = ausgang.nummer;
    w.plaetze.fill(static_cast<int>(ausgang.platzierung.size()) + 1);
    for (std::size_t i = 0; i < ausgang.platzierung.size(); ++i) {
        const int farbe = ausgang.platzierung[i];
        if (farbe >= 0 && farbe < ANZAHL_FARBEN) {
            w.plaetze[farbe] = std::min(w.plaetze[farbe], static_cast<int>(i) + 1);
        }
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        w.namen[f] = wertungs_name(ausgang.plaetze[f], ausgang.bot_stufe);
    }
    if (std::all_of(w.namen.begin(), w.namen.end(),
                    [&](const std::string& n) { return n == w.namen[0]; })) {
        return std::nullopt;
    }
    return w;
}

void werte(const Wertungsspiel& spiel, const std::array<Spielerwertung*, ANZAHL_FARBEN>& sitze,
           WertungsParameter parameter,
           const std::function<void(const Spielerwertung&, int)>& danach) {
    trage_ein_in(sitze, spiel.plaetze, parameter, spiel.nummer, danach);
}

void Rangliste::trage_ein(const std::vector<std::string>& namen, const std::vector<int>& plaetze) {
    std::vector<Spielerwertung*> sitze;
    for (const std::string& name : namen) {
        sitze.push_back(&spieler[name]);
    }
    trage_ein_in(sitze, plaetze, parameter, 0, {});
}

bool Rangliste::trage_ein(const Ausgang& ausgang) {
    auto w = wertungsspiel(ausgang);
    if (!w) {
        return false;
    }
    std::array<Spielerwertung*, ANZAHL_FARBEN> sitze{};
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        sitze[f] = &spieler[w->namen[f]];
    }
    werte(*w, sitze, parameter);
    return true;
}

std::vector<const std::map<std::string, Spielerwertung>::value_type*> Rangliste::rangfolge() const {
    std::vector<const std::map<std::string, Spielerwertung>::value_type*> liste;
    liste.reserve(spieler.size());
    for (const auto& e : spieler) {
        liste.push_back(&e);
    }
    // Stable over the map's name order, so equal ratings stay by name.
    std::stable_sort(liste.begin(), liste.end(), [](const auto* a, const auto* b) {
        return a->second.wertung.konservativ() > b->second.wertung.konservativ();
    });
    return liste;
}

} // namespace zb::server

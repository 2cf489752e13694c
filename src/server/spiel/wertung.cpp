// SPDX-License-Identifier: MIT
#include "server/spiel/wertung.h"

#include <algorithm>
#include <cmath>

namespace zb::server {

// With every entrant a team of one. c is the spread of the whole game; for each entrant i, the
// sum runs over the places q at or above i's: its chance to take place q among those not yet
// placed (exp(mu/c) over the sum for everyone placed q or lower), shared among the ties at q.
std::vector<Wertung> plackett_luce(const std::vector<Wertung>& vorher,
                                   const std::vector<int>& plaetze, WertungsParameter p) {
    const std::size_t n = vorher.size();
    double c2 = 0.0;
    for (const Wertung& w : vorher) {
        c2 += w.sigma * w.sigma + p.beta * p.beta;
    }
    const double c = std::sqrt(c2);
    std::vector<double> staerke(n);
    for (std::size_t i = 0; i < n; ++i) {
        staerke[i] = std::exp(vorher[i].mu / c);
    }
    // By entrant q: the strengths of everyone placed as q or lower, and how many tie with q.
    std::vector<double> summe(n, 0.0);
    std::vector<int> gleich(n, 0);
    for (std::size_t q = 0; q < n; ++q) {
        for (std::size_t i = 0; i < n; ++i) {
            if (plaetze[i] >= plaetze[q]) {
                summe[q] += staerke[i];
            }
            gleich[q] += plaetze[i] == plaetze[q] ? 1 : 0;
        }
    }
    std::vector<Wertung> nachher(n);
    for (std::size_t i = 0; i < n; ++i) {
        double omega = 0.0;
        double delta = 0.0;
        for (std::size_t q = 0; q < n; ++q) {
            if (plaetze[q] > plaetze[i]) {
                continue;
            }
            const double anteil = staerke[i] / summe[q];
            omega += ((q == i ? 1.0 : 0.0) - anteil) / gleich[q];
            delta += anteil * (1.0 - anteil) / gleich[q];
        }
        const double var = vorher[i].sigma * vorher[i].sigma;
        const double gamma = vorher[i].sigma / c;
        nachher[i].mu = vorher[i].mu + var / c * omega;
        nachher[i].sigma = std::sqrt(var * std::max(1.0 - gamma * var / c2 * delta, p.kappa));
    }
    return nachher;
}

namespace {

// Enters one game and returns the names it moved with their best place, for the history.
std::map<std::string, int> trage_ein_in(Rangliste& r, const std::vector<std::string>& namen,
                                        const std::vector<int>& plaetze) {
    std::vector<Wertung> vorher;
    for (const std::string& name : namen) {
        vorher.push_back(r.spieler[name].wertung);
    }
    const std::vector<Wertung> nachher = plackett_luce(vorher, plaetze, r.parameter);
    // The mean of every seat's new belief, by name.
    std::map<std::string, std::pair<Wertung, int>> summe;
    std::map<std::string, int> bester_platz;
    for (std::size_t i = 0; i < namen.size(); ++i) {
        auto& [w, k] = summe.try_emplace(namen[i], Wertung{0.0, 0.0}, 0).first->second;
        w.mu += nachher[i].mu;
        w.sigma += nachher[i].sigma;
        ++k;
        auto [it, neu] = bester_platz.try_emplace(namen[i], plaetze[i]);
        if (!neu) {
            it->second = std::min(it->second, plaetze[i]);
        }
    }
    for (auto& [name, s] : summe) {
        Rangliste::Eintrag& e = r.spieler[name];
        e.wertung = {s.first.mu / s.second, s.first.sigma / s.second};
        ++e.spiele;
    }
    return bester_platz;
}

} // namespace

std::string wertungs_name(const Ausgang::Sitz& sitz, const std::string& bot_stufe) {
    if (sitz.mensch) {
        return sitz.name;
    }
    if (bot_stufe == "easy") {
        return "Bot (leicht)";
    }
    if (bot_stufe == "strong") {
        return "Bot (stark)";
    }
    return "Bot (normal)";
}

void Rangliste::trage_ein(const std::vector<std::string>& namen, const std::vector<int>& plaetze) {
    trage_ein_in(*this, namen, plaetze);
}

bool Rangliste::trage_ein(const Ausgang& ausgang) {
    if (gezaehlt.contains(ausgang.nummer)) {
        return false;
    }
    // Places by colour; a colour missing from the order (never the case in a game played to
    // its end) shares the place after the last one given.
    std::vector<int> platz_von(ANZAHL_FARBEN, static_cast<int>(ausgang.platzierung.size()) + 1);
    for (std::size_t i = 0; i < ausgang.platzierung.size(); ++i) {
        const int farbe = ausgang.platzierung[i];
        if (farbe >= 0 && farbe < ANZAHL_FARBEN) {
            platz_von[farbe] = std::min(platz_von[farbe], static_cast<int>(i) + 1);
        }
    }
    std::vector<std::string> namen;
    for (const Ausgang::Sitz& sitz : ausgang.plaetze) {
        namen.push_back(wertungs_name(sitz, ausgang.bot_stufe));
    }
    if (std::all_of(namen.begin(), namen.end(),
                    [&](const std::string& n) { return n == namen[0]; })) {
        return false; // one name in every seat: nobody to be rated against
    }
    gezaehlt.insert(ausgang.nummer);
    for (const auto& [name, platz] : trage_ein_in(*this, namen, platz_von)) {
        Eintrag& e = spieler[name];
        e.verlauf.push_back(
            {ausgang.nummer, ausgang.beendet_ms, platz, e.wertung.mu, e.wertung.sigma});
    }
    return true;
}

std::vector<const std::map<std::string, Rangliste::Eintrag>::value_type*>
Rangliste::rangfolge() const {
    std::vector<const std::map<std::string, Eintrag>::value_type*> liste;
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

#include "server/wertung.h"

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

void Rangliste::trage_ein(const std::vector<std::string>& namen, const std::vector<int>& plaetze) {
    std::vector<Wertung> vorher;
    for (const std::string& name : namen) {
        vorher.push_back(spieler[name].wertung);
    }
    const std::vector<Wertung> nachher = plackett_luce(vorher, plaetze, parameter);
    // The mean of every seat's new belief, by name.
    std::map<std::string, std::pair<Wertung, int>> summe;
    for (std::size_t i = 0; i < namen.size(); ++i) {
        auto& [w, k] = summe.try_emplace(namen[i], Wertung{0.0, 0.0}, 0).first->second;
        w.mu += nachher[i].mu;
        w.sigma += nachher[i].sigma;
        ++k;
    }
    for (auto& [name, s] : summe) {
        Eintrag& e = spieler[name];
        e.wertung = {s.first.mu / s.second, s.first.sigma / s.second};
        ++e.spiele;
    }
}

} // namespace zb::server

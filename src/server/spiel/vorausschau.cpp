// SPDX-License-Identifier: MIT
// The strong bot: expectimax over the coming rolls. For each of its moves it plays all six faces
// of the die for what follows (its own extra rolls, then the next colour's turn), lets an
// opponent answer with the rules-of-thumb strategy, and scores the positions at the horizon with
// the learned evaluation (bewertung.h) of the network it is handed: the place it can expect
// there, with a bonus for its chance to finish first. Exact expectations rather than sampled
// play-outs: no sampling noise, no generator, and a bounded amount of work per decision.
// Everything runs on copies of the Spiel value.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "server/spiel/analyse.h"
#include "server/spiel/bewertung.h"
#include "server/spiel/bot.h"

namespace zb::server {

namespace {

// What a first place is worth beyond its rank, in places: a leaf scores SIEG_BONUS x (chance to
// finish first) minus (expected place). In 8 000 games against three `normal` bots (seed 1, a
// network of 128 units) a bonus of none, one and three won 42.9, 42.9 and 43.3 % and placed
// 2.001, 1.997 and 1.998 on average: within the noise of each other.
constexpr double SIEG_BONUS = 1.0;

// Turns played out before a position is scored: the rest of the bot's own turn and the next
// colour's turn. With the learned evaluation, one turn (its own extra rolls only) and three
// turns played as well as two within the noise of 2 000 games, at a tenth and ten times the
// think time.
constexpr int TIEFE = 2;
// Rolls within one turn followed before scoring (a 6 rolls again, a colour waiting for its 6
// gets three tries): the third would add a sixth of the work for a thirty-sixth of the chance.
constexpr int MAX_KETTE = 2;

bool hat_platz(const Spiel& s, int farbe) {
    return std::find(s.platzierung.begin(), s.platzierung.end(), farbe) != s.platzierung.end();
}

// The score of a position for `ich`. One and the same utility scores every leaf of a search,
// whether or not a colour finished on the way there, so the leaves compare fairly: a leaf where a
// rival has just taken first place scores by the place that is left.
double bewerte(const Netz& netz, const Spiel& s, int ich) {
    const Schaetzung e = schaetze(netz, s);
    return SIEG_BONUS * e.sieg[ich] - e.platz[ich];
}

// The moves worth comparing: every yard piece comes out onto the same field, so one of them
// stands for all.
std::vector<Zug> verschiedene_zuege(const Spiel& s) {
    std::vector<Zug> zuege = legale_zuege(s, s.wurf);
    auto erster_aus_haus =
        std::find_if(zuege.begin(), zuege.end(), [](const Zug& z) { return z.von == IM_HAUS; });
    if (erster_aus_haus != zuege.end()) {
        zuege.erase(std::remove_if(erster_aus_haus + 1, zuege.end(),
                                   [](const Zug& z) { return z.von == IM_HAUS; }),
                    zuege.end());
    }
    return zuege;
}

// One look-ahead for one decision of colour `ich`. With `nur_chance`, every leaf is scored by
// the chance of `ich` to finish first alone (for the analysis of a game), not by its place.
struct Suche {
    const Netz& netz;
    int ich;
    bool nur_chance = false;

    double blatt(const Spiel& s) const {
        return nur_chance ? sieg_chancen(netz, s)[ich] : bewerte(netz, s, ich);
    }

    // The colour on turn is about to roll. The search goes on past another colour's finish, as
    // the places after it are still open; it ends where `ich` has its place.
    double wurf_knoten(const Spiel& s, int tiefe, int kette) {
        if (s.beendet || hat_platz(s, ich) || tiefe == 0 || kette >= MAX_KETTE) {
            return blatt(s);
        }
        double summe = 0.0;
        std::optional<double> ohne_zug; // every roll that allows no move leads to the same position
        for (int w = 1; w <= 6; ++w) {
            Spiel t = s;
            wuerfeln_mit(t, w);
            if (t.zug_offen) {
                summe += zug_knoten(t, tiefe, kette);
                continue;
            }
            if (!ohne_zug) {
                ohne_zug = weiter(t, s.am_zug, tiefe, kette);
            }
            summe += *ohne_zug;
        }
        return summe / 6.0;
    }

    // After a roll or a move: the same colour rolls again, or the next turn begins.
    double weiter(const Spiel& t, int vorher, int tiefe, int kette) {
        if (t.am_zug == vorher && !t.beendet) {
            return wurf_knoten(t, tiefe, kette + 1);
        }
        return wurf_knoten(t, tiefe - 1, 0);
    }

    // A move is owed: the bot takes its best, an opponent its rule-of-thumb choice.
    double zug_knoten(const Spiel& t, int tiefe, int kette) {
        if (t.am_zug != ich) {
            Spiel u = t;
            if (auto figur = faustregel_zug(t)) {
                ziehe(u, *figur);
            }
            return weiter(u, t.am_zug, tiefe, kette);
        }
        double beste = -std::numeric_limits<double>::infinity();
        for (const Zug& z : verschiedene_zuege(t)) {
            Spiel u = t;
            ziehe(u, z.figur);
            beste = std::max(beste, weiter(u, ich, tiefe, kette));
        }
        return beste;
    }
};

} // namespace

std::array<double, ANZAHL_FARBEN> sieg_chancen(const Netz& netz, const Spiel& s) {
    return schaetze(netz, s).sieg;
}

std::vector<Zugwert> zug_chancen(const Netz& netz, const Spiel& s) {
    std::vector<Zugwert> werte;
    if (!s.zug_offen || s.beendet) {
        return werte;
    }
    Suche suche{netz, s.am_zug, true};
    for (const Zug& z : legale_zuege(s, s.wurf)) {
        Spiel u = s;
        ziehe(u, z.figur);
        werte.push_back({z.figur, suche.weiter(u, s.am_zug, TIEFE, 0)});
    }
    // A value that is not a number goes last: compared as it is, it would leave the order
    // undefined.
    auto rang = [](const Zugwert& w) {
        return std::isfinite(w.chance) ? w.chance : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(werte.begin(), werte.end(),
                     [&](const Zugwert& a, const Zugwert& b) { return rang(a) > rang(b); });
    return werte;
}

std::optional<int> stark_waehle(const Netz& netz, const Spiel& s) {
    if (!s.zug_offen || s.beendet) {
        return std::nullopt;
    }
    auto zuege = verschiedene_zuege(s);
    if (zuege.size() == 1) {
        return zuege.front().figur; // nothing to weigh
    }
    Suche suche{netz, s.am_zug};
    std::optional<int> beste;
    double bester_wert = -std::numeric_limits<double>::infinity();
    for (const Zug& z : zuege) {
        Spiel u = s;
        ziehe(u, z.figur);
        double wert = suche.weiter(u, s.am_zug, TIEFE, 0);
        // The first of equal moves stays. A move whose look-ahead met only estimates that are
        // not numbers (NaN, and -inf from a maximum over nothing else) has no worth to compare.
        if (std::isfinite(wert) && wert > bester_wert) {
            bester_wert = wert;
            beste = z.figur;
        }
    }
    // Weights that overflow where the check at loading did not look can leave every move
    // without a worth; the rules of thumb still give one, so that the game goes on.
    return beste ? beste : faustregel_zug(s);
}

} // namespace zb::server

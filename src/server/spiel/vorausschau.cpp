// SPDX-License-Identifier: MIT
// The strong bot: expectimax over the coming rolls. For each of its moves it plays all six faces
// of the die for what follows (its own extra rolls, then the next colour's turn), lets an
// opponent answer with the rules-of-thumb strategy, and scores the positions at the horizon by
// the place it can expect: its chance to finish first and, for every place, the colours likely
// to finish before it. Once another colour has finished it plays on for the best place left.
// Exact expectations rather than sampled play-outs:
// no sampling noise, no generator, and a bounded amount of work per decision. Everything runs on
// copies of the Spiel value.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "server/spiel/analyse.h"
#include "server/spiel/bot.h"

namespace zb::server {

namespace {

// The weights below were tuned in simulated games against the rules-of-thumb bots and random
// movers (see the README's performance table).

// Extra steps a yard piece costs beyond its way: the 6 that brings it out moves nothing else,
// but a piece out also gives later rolls a choice, so the cost is set low.
constexpr double EINSTIEG = 1.5;
// A lane piece short of its final slot will need an exact roll.
constexpr double LUECKE = 1.5;
// How much a threat from an opponent that rolls only after the threatened colour counts: the
// piece may move away first.
constexpr double RISIKO = 0.5;
// Spread of a race between two colours, in steps, per square root of their remaining steps.
constexpr double STREUUNG = 1.0;
// What a first place is worth beyond its rank, in places: the score of a final place p is
// SIEG_BONUS for first place, minus p. See bewerte().
constexpr double SIEG_BONUS = 1000.0;

// Turns played out before a position is scored: the rest of the bot's own turn and the next
// colour's turn. Deeper searches (three turns, or four: every opponent once) changed about one
// decision in ten but won no more games, at ten to a hundred times the think time.
constexpr int TIEFE = 2;
// Rolls within one turn followed before scoring (a 6 rolls again, a colour waiting for its 6
// gets three tries): the third would add a sixth of the work for a thirty-sixth of the chance.
constexpr int MAX_KETTE = 2;

bool hat_platz(const Spiel& s, int farbe) {
    return std::find(s.platzierung.begin(), s.platzierung.end(), farbe) != s.platzierung.end();
}

bool auf_spur(int schritt) {
    return schritt != IM_HAUS && schritt < ZIEL_ANFANG;
}

// An opponent that rolls before `farbe` rolls again threatens in full; a threat from one that
// rolls after it counts less, since `farbe` may move the piece away first.
double gewicht(const Spiel& s, int farbe, int gegner) {
    int bis_gegner = (gegner - s.am_zug + ANZAHL_FARBEN) % ANZAHL_FARBEN;
    int bis_farbe = (farbe - s.am_zug + ANZAHL_FARBEN) % ANZAHL_FARBEN;
    return bis_gegner < bis_farbe ? 1.0 : RISIKO;
}

// Where each colour's next turn can strike, gathered in one pass over the pieces: for each
// colour and track field, bit d (1..12) says a piece of that colour stands d fields behind it
// and may still run that far, and bit 6 also marks the colour's start field while a piece of it
// waits in the yard (a 6 brings that piece out onto whatever stands there).
struct Reichweite {
    std::array<std::array<std::uint16_t, SPUR_LAENGE>, ANZAHL_FARBEN> bits{};
    // Colours with nothing on the track: only a 6 brings them onto it, mostly with three tries.
    std::array<bool, ANZAHL_FARBEN> nur_sechs{};
};

Reichweite reichweite(const Spiel& s) {
    Reichweite r;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        r.nur_sechs[f] = true;
        for (int p : s.schritt[f]) {
            if (p == IM_HAUS) {
                r.bits[f][START_FELDER_INDEX[f]] |= 1u << 6;
                continue;
            }
            if (!auf_spur(p)) {
                continue;
            }
            r.nur_sechs[f] = false;
            const int von = spur_index(f, p);
            for (int d = 1; d <= 12 && p + d < ZIEL_ANFANG; ++d) {
                r.bits[f][(von + d) % SPUR_LAENGE] |= static_cast<std::uint16_t>(1u << d);
            }
        }
    }
    return r;
}

// Chance that an opponent's next turn can send this track piece home: an exact roll of 1..6,
// or a 6 and then the rest for a piece 7..12 fields behind. A colour that may only wait for
// its 6 gets three tries at it.
double gefahr(const Spiel& s, const Reichweite& r, int farbe, int schritt) {
    const int ziel = spur_index(farbe, schritt);
    double heil = 1.0;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const unsigned bits = r.bits[f][ziel];
        if (f == farbe || bits == 0) {
            continue;
        }
        const bool sechs = (bits & (1u << 6)) != 0;
        double p = std::popcount(bits & 0x7Eu) / 6.0;
        if (!sechs) {
            p += std::popcount(bits & 0x1F80u) / 36.0;
        } else if (r.nur_sechs[f]) {
            p = 91.0 / 216.0; // 1 - (5/6)^3
        }
        heil *= 1.0 - p * gewicht(s, farbe, f);
    }
    return 1.0 - heil;
}

// Expected steps a colour still has to go: every piece to its slot at the end of the lane, a
// yard piece from its yard, threatened pieces weighted by the risk of starting over.
double rest(const Spiel& s, const Reichweite& r, int farbe) {
    const auto& eigene = s.schritt[farbe];
    double schritte = -6.0; // the four final slots 40..43 lie 3, 2, 1, 0 short of the lane end
    for (int p : eigene) {
        if (p == IM_HAUS) {
            schritte += ZIEL_ENDE + 1 + EINSTIEG;
            continue;
        }
        schritte += ZIEL_ENDE - p;
        if (auf_spur(p)) {
            schritte += gefahr(s, r, farbe, p) * (p + 1 + EINSTIEG);
            continue;
        }
        int davor = 0; // own pieces ahead in the lane
        for (int q : eigene) {
            davor += q > p ? 1 : 0;
        }
        if (p + davor < ZIEL_ENDE) {
            schritte += LUECKE;
        }
    }
    return schritte;
}

double logistisch(double x) {
    return 1.0 / (1.0 + std::exp(-x));
}

// The score of a position for `ich`: the expected value of a utility over its final place,
// SIEG_BONUS for first place minus the place, so SIEG_BONUS x (chance to finish first) minus
// (expected place). One and the same utility scores every leaf of a search, whether or not a
// colour finished on the way there, so the leaves compare fairly: a leaf where a rival has just
// taken first place scores by the place that is left, not as a loss like any other.
//
// The estimate races `ich` against each colour still racing, in a race of the remaining steps.
// Its chance to finish first is the product of those chances (the nearest rival weighs most);
// its expected place is the places already taken, plus one, plus the chance of each such rival
// to finish before it. A colour that has finished has its place for certain.
//
// Why a bonus of a thousand places: winning stays the aim while it is a real chance (a
// thousandth more of it outweighs a whole place), and where the moves are level for it (another
// colour has won, or the win is out of reach) the place decides. Smaller bonuses trade wins for
// places and give up the capture of a rival's last piece when that rival is far ahead (see
// StarkWaehle.TakesTheDecidingCapture; it needs a bonus of some hundreds). In 100 000 games
// against three `normal` bots (seed 2) a bonus of a million, a thousand, a hundred, one and
// none won 41.1, 41.0, 40.9, 40.8 and 40.8 % and placed 2.060, 2.056, 2.055, 2.049 and 2.047
// on average; the chance to finish first alone, with a search that stopped at any finish, won
// 41.1 % and placed 2.074.
double bewerte(const Spiel& s, int ich) {
    const auto& platzierung = s.platzierung;
    const auto eigener = std::find(platzierung.begin(), platzierung.end(), ich);
    if (eigener != platzierung.end()) {
        const int platz = static_cast<int>(eigener - platzierung.begin()) + 1;
        return (platz == 1 ? SIEG_BONUS : 0.0) - platz;
    }
    const Reichweite r = reichweite(s);
    const double mein_rest = rest(s, r, ich);
    double erster = platzierung.empty() ? 1.0 : 0.0; // chance to finish first
    double davor = 0.0; // expected number of racing colours that finish before `ich`
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        if (f == ich || hat_platz(s, f)) {
            continue;
        }
        double sein_rest = rest(s, r, f);
        double spanne = STREUUNG * std::sqrt(mein_rest + sein_rest + 1.0);
        const double vorne = logistisch((sein_rest - mein_rest) / spanne); // `ich` beats `f`
        erster *= vorne;
        davor += 1.0 - vorne;
    }
    const double platz = static_cast<double>(platzierung.size()) + 1.0 + davor;
    return SIEG_BONUS * erster - platz;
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

// Chance of `ich` to finish first by the race estimate, before any colour has finished: the
// product of its chances against each rival (see bewerte).
double erster_roh(const Spiel& s, const Reichweite& r, int ich) {
    const double mein_rest = rest(s, r, ich);
    double erster = 1.0;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        if (f == ich) {
            continue;
        }
        const double sein_rest = rest(s, r, f);
        const double spanne = STREUUNG * std::sqrt(mein_rest + sein_rest + 1.0);
        erster *= logistisch((sein_rest - mein_rest) / spanne);
    }
    return erster;
}

// One look-ahead for one decision of colour `ich`. With `nur_chance`, every leaf is scored by
// the chance of `ich` to finish first alone (for the analysis of a game), not by its place.
struct Suche {
    int ich;
    bool nur_chance = false;

    double blatt(const Spiel& s) const {
        return nur_chance ? sieg_chancen(s)[ich] : bewerte(s, ich);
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

std::array<double, ANZAHL_FARBEN> sieg_chancen(const Spiel& s) {
    std::array<double, ANZAHL_FARBEN> chancen{};
    if (!s.platzierung.empty()) {
        chancen[s.platzierung.front()] = 1.0;
        return chancen;
    }
    const Reichweite r = reichweite(s);
    double summe = 0.0;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        chancen[f] = erster_roh(s, r, f);
        summe += chancen[f];
    }
    // The pairwise races are not one race: their products do not add up to one by themselves.
    for (double& c : chancen) {
        c /= summe;
    }
    return chancen;
}

std::vector<Zugwert> zug_chancen(const Spiel& s) {
    std::vector<Zugwert> werte;
    if (!s.zug_offen || s.beendet) {
        return werte;
    }
    Suche suche{s.am_zug, true};
    for (const Zug& z : legale_zuege(s, s.wurf)) {
        Spiel u = s;
        ziehe(u, z.figur);
        werte.push_back({z.figur, suche.weiter(u, s.am_zug, TIEFE, 0)});
    }
    std::stable_sort(werte.begin(), werte.end(),
                     [](const Zugwert& a, const Zugwert& b) { return a.chance > b.chance; });
    return werte;
}

std::optional<int> stark_waehle(const Spiel& s, Rng& /*rng*/) {
    if (!s.zug_offen || s.beendet) {
        return std::nullopt;
    }
    auto zuege = verschiedene_zuege(s);
    if (zuege.size() == 1) {
        return zuege.front().figur; // nothing to weigh
    }
    Suche suche{s.am_zug};
    std::optional<int> beste;
    double bester_wert = -std::numeric_limits<double>::infinity();
    for (const Zug& z : zuege) {
        Spiel u = s;
        ziehe(u, z.figur);
        double wert = suche.weiter(u, s.am_zug, TIEFE, 0);
        if (wert > bester_wert) { // the first of equal moves stays
            bester_wert = wert;
            beste = z.figur;
        }
    }
    return beste;
}

} // namespace zb::server

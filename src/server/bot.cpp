// Move choice for computer players: a fixed priority list over the legal moves of the owed roll.
#include "server/regeln.h"

namespace zb::server {

namespace {

template <typename Pred> std::vector<Zug> nur(const std::vector<Zug>& zuege, Pred pred) {
    std::vector<Zug> r;
    for (const Zug& z : zuege) {
        if (pred(z)) {
            r.push_back(z);
        }
    }
    return r;
}

int zufaellig(const std::vector<Zug>& zuege, Rng& rng) {
    std::uniform_int_distribution<std::size_t> idx(0, zuege.size() - 1);
    return zuege[idx(rng)].figur;
}

// Can an opponent reach this progress of `farbe` with its next single roll? Threats are
// opponent track pieces 1..6 fields behind, and an opponent with a yard piece whose start field
// this is (it would enter onto it with a 6). Goal lane cells are never reachable.
bool bedroht(const Spiel& s, int farbe, int schritt) {
    if (schritt >= ZIEL_ANFANG) {
        return false;
    }
    int ziel = spur_index(farbe, schritt);
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        if (f == farbe) {
            continue;
        }
        for (int p : s.schritt[f]) {
            if (p == IM_HAUS) {
                if (START_FELDER_INDEX[f] == ziel) {
                    return true;
                }
                continue;
            }
            if (p >= ZIEL_ANFANG) {
                continue;
            }
            int abstand = (ziel - spur_index(f, p) + SPUR_LAENGE) % SPUR_LAENGE;
            // The opponent must still be able to go that far on the track before its lane.
            if (abstand >= 1 && abstand <= 6 && p + abstand < ZIEL_ANFANG) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::optional<int> bot_waehle(const Spiel& s, Rng& rng) {
    if (!s.zug_offen || s.beendet) {
        return std::nullopt;
    }
    auto zuege = legale_zuege(s, s.wurf);
    if (zuege.empty()) {
        return std::nullopt;
    }
    int farbe = s.am_zug;
    auto stufen = {
        nur(zuege, [](const Zug& z) { return z.schlag.has_value(); }),
        nur(zuege,
            [](const Zug& z) {
                return z.von != IM_HAUS && z.von < ZIEL_ANFANG && z.nach >= ZIEL_ANFANG;
            }),
        nur(zuege, [](const Zug& z) { return z.von == IM_HAUS; }),
        nur(zuege, [&](const Zug& z) { return !bedroht(s, farbe, z.nach); }),
    };
    for (const auto& stufe : stufen) {
        if (!stufe.empty()) {
            return zufaellig(stufe, rng);
        }
    }
    // Nothing better: push the leading piece (progress values of one colour are distinct).
    const Zug* vorne = &zuege.front();
    for (const Zug& z : zuege) {
        if (z.von > vorne->von) {
            vorne = &z;
        }
    }
    return vorne->figur;
}

std::optional<int> zufall_waehle(const Spiel& s, Rng& rng) {
    if (!s.zug_offen || s.beendet) {
        return std::nullopt;
    }
    auto zuege = legale_zuege(s, s.wurf);
    if (zuege.empty()) {
        return std::nullopt;
    }
    return zufaellig(zuege, rng);
}

} // namespace zb::server

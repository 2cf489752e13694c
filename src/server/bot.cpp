// Move choice for computer players: the random baseline, the two rule-of-thumb levels (a fixed
// priority list over the legal moves of the owed roll) and the dispatch by level.
#include "server/bot.h"

#include <algorithm>
#include <array>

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

namespace {

// The rules of thumb as a rank per move, best first: a capture, reaching the lane, leaving the
// yard, ending on a field no opponent can reach with its next roll, anything else.
constexpr int RANG_SONST = 4;

int rang(const Spiel& s, const Zug& z) {
    if (z.schlag) {
        return 0;
    }
    if (z.von != IM_HAUS && z.von < ZIEL_ANFANG && z.nach >= ZIEL_ANFANG) {
        return 1;
    }
    if (z.von == IM_HAUS) {
        return 2;
    }
    return bedroht(s, s.am_zug, z.nach) ? RANG_SONST : 3;
}

// The legal moves of the best rank, in their order; empty when no move is owed.
std::vector<Zug> beste_nach_faustregel(const Spiel& s) {
    if (!s.zug_offen || s.beendet) {
        return {};
    }
    auto zuege = legale_zuege(s, s.wurf);
    int bester = RANG_SONST;
    for (const Zug& z : zuege) {
        bester = std::min(bester, rang(s, z));
    }
    return nur(zuege, [&](const Zug& z) { return rang(s, z) == bester; });
}

// Nothing better among these: push the leading piece (progress values of one colour are
// distinct).
int vorderste(const std::vector<Zug>& zuege) {
    const Zug* vorne = &zuege.front();
    for (const Zug& z : zuege) {
        if (z.von > vorne->von) {
            vorne = &z;
        }
    }
    return vorne->figur;
}

} // namespace

std::optional<int> bot_waehle(const Spiel& s, Rng& rng) {
    auto beste = beste_nach_faustregel(s);
    if (beste.empty()) {
        return std::nullopt;
    }
    if (rang(s, beste.front()) == RANG_SONST) {
        return vorderste(beste);
    }
    return zufaellig(beste, rng);
}

std::optional<int> faustregel_zug(const Spiel& s) {
    auto beste = beste_nach_faustregel(s);
    if (beste.empty()) {
        return std::nullopt;
    }
    return vorderste(beste);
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

std::optional<int> leicht_waehle(const Spiel& s, Rng& rng) {
    if (!s.zug_offen || s.beendet) {
        return std::nullopt;
    }
    auto zuege = legale_zuege(s, s.wurf);
    if (zuege.empty()) {
        return std::nullopt;
    }
    auto stufen = {
        nur(zuege, [](const Zug& z) { return z.schlag.has_value(); }),
        nur(zuege, [](const Zug& z) { return z.von == IM_HAUS; }),
        zuege,
    };
    for (const auto& stufe : stufen) {
        if (!stufe.empty()) {
            return zufaellig(stufe, rng);
        }
    }
    return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 4> NAMEN = {"random", "easy", "normal", "strong"};

} // namespace

std::string_view spielweise_name(Spielweise w) {
    return NAMEN[static_cast<std::size_t>(w)];
}

std::optional<Spielweise> spielweise_aus(std::string_view name) {
    for (std::size_t i = 0; i < NAMEN.size(); ++i) {
        if (NAMEN[i] == name) {
            return static_cast<Spielweise>(i);
        }
    }
    return std::nullopt;
}

std::optional<int> waehle(Spielweise w, const Spiel& s, Rng& rng) {
    switch (w) {
    case Spielweise::Zufall:
        return zufall_waehle(s, rng);
    case Spielweise::Leicht:
        return leicht_waehle(s, rng);
    case Spielweise::Normal:
        return bot_waehle(s, rng);
    case Spielweise::Stark:
        return stark_waehle(s, rng);
    }
    return std::nullopt;
}

bool bot_aktion(Spiel& s, Rng& rng, Spielweise w, std::vector<Ereignis>* ereignisse) {
    if (s.beendet) {
        return false;
    }
    if (!s.zug_offen) {
        return wuerfeln(s, rng, ereignisse);
    }
    auto figur = waehle(w, s, rng);
    return figur && ziehe(s, *figur, ereignisse);
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
// Move choice for computer players: the random baseline, the two rule-of-thumb levels (a fixed
// priority list over the legal moves of the owed roll) and the dispatch by level.
#include "server/spiel/bot.h"

#include <algorithm>
#include <array>
#include <climits>

#include "shared/namen.h"

namespace zb::server {

namespace {

constexpr std::array<Benannt<Spielweise>, 4> NAMEN = {{{Spielweise::Zufall, "random"},
                                                       {Spielweise::Leicht, "easy"},
                                                       {Spielweise::Normal, "normal"},
                                                       {Spielweise::Stark, "strong"}}};
static_assert(in_folge(NAMEN));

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

// The legal moves of the owed roll; none when no move is owed.
std::vector<Zug> offene_zuege(const Spiel& s) {
    return s.zug_offen ? legale_zuege(s, s.wurf) : std::vector<Zug>{};
}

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

// A beginner's ranks: a capture, then leaving the yard, then anything.
int anfaenger_rang(const Spiel& /*s*/, const Zug& z) {
    return z.schlag ? 0 : z.von == IM_HAUS ? 1 : 2;
}

// The moves of the best rank, in their order.
template <typename Rang>
std::vector<Zug> beste(const Spiel& s, const std::vector<Zug>& zuege, Rang rang_von) {
    int bester = INT_MAX;
    for (const Zug& z : zuege) {
        bester = std::min(bester, rang_von(s, z));
    }
    return nur(zuege, [&](const Zug& z) { return rang_von(s, z) == bester; });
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

// `easy`: like a beginner, captures and leaves the yard whenever it can, otherwise moves any
// piece.
std::optional<int> leicht_waehle(const Spiel& s, Rng& rng) {
    auto zuege = beste(s, offene_zuege(s), anfaenger_rang);
    if (zuege.empty()) {
        return std::nullopt;
    }
    return zufaellig(zuege, rng);
}

} // namespace

std::optional<int> bot_waehle(const Spiel& s, Rng& rng) {
    auto zuege = beste(s, offene_zuege(s), rang);
    if (zuege.empty()) {
        return std::nullopt;
    }
    if (rang(s, zuege.front()) == RANG_SONST) {
        return vorderste(zuege);
    }
    return zufaellig(zuege, rng);
}

std::optional<int> faustregel_zug(const Spiel& s) {
    auto zuege = beste(s, offene_zuege(s), rang);
    if (zuege.empty()) {
        return std::nullopt;
    }
    return vorderste(zuege);
}

std::optional<int> zufall_waehle(const Spiel& s, Rng& rng) {
    auto zuege = offene_zuege(s);
    if (zuege.empty()) {
        return std::nullopt;
    }
    return zufaellig(zuege, rng);
}

std::string_view spielweise_name(Spielweise w) {
    return name_von(NAMEN, w);
}

std::optional<Spielweise> spielweise_aus(std::string_view name) {
    return aus_name(NAMEN, name);
}

std::optional<int> waehle(Spielweise w, const Netz& netz, const Spiel& s, Rng& rng) {
    return w == Spielweise::Stark ? stark_waehle(netz, s) : waehle_ohne_netz(w, s, rng);
}

std::optional<int> waehle_ohne_netz(Spielweise w, const Spiel& s, Rng& rng) {
    switch (w) {
    case Spielweise::Zufall:
        return zufall_waehle(s, rng);
    case Spielweise::Leicht:
        return leicht_waehle(s, rng);
    case Spielweise::Normal:
        return bot_waehle(s, rng);
    case Spielweise::Stark:
        break;
    }
    return std::nullopt;
}

bool bot_aktion(Spiel& s, Rng& rng, Spielweise w, const Netz& netz,
                std::vector<Ereignis>* ereignisse) {
    if (s.beendet) {
        return false;
    }
    if (!s.zug_offen) {
        return wuerfeln(s, rng, ereignisse);
    }
    auto figur = waehle(w, netz, s, rng);
    return figur && ziehe(s, *figur, ereignisse);
}

} // namespace zb::server

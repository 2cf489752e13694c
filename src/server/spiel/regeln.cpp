// SPDX-License-Identifier: MIT
// The rules engine. Every function here is a pure transformation of a Spiel value; the only
// source of chance is the generator the caller hands to wuerfeln().
#include "server/spiel/regeln.h"

#include <algorithm>

namespace zb::server {

namespace {

bool ist_im_ziel(int schritt) {
    return schritt >= ZIEL_ANFANG;
}

// The piece standing on a track index, if any, as (colour, piece).
std::optional<std::pair<int, int>> auf_spur(const Spiel& s, int index) {
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            int p = s.schritt[f][i];
            if (p != IM_HAUS && p < ZIEL_ANFANG && spur_index(f, p) == index) {
                return std::pair{f, i};
            }
        }
    }
    return std::nullopt;
}

bool eigene_auf(const Spiel& s, int farbe, int schritt) {
    const auto& eigene = s.schritt[farbe];
    return std::find(eigene.begin(), eigene.end(), schritt) != eigene.end();
}

// Inside the goal lane pieces cannot pass each other: any own piece strictly between the lane
// entry point of this move and its target blocks it. On the track own pieces are jumped freely.
bool springt_im_ziel(const Spiel& s, int farbe, int von, int nach) {
    for (int p : s.schritt[farbe]) {
        if (p > von && p < nach && ist_im_ziel(p)) {
            return true;
        }
    }
    return false;
}

std::optional<Zug> zug_fuer(const Spiel& s, int farbe, int figur, int wurf) {
    int von = s.schritt[farbe][figur];
    int nach = (von == IM_HAUS) ? (wurf == 6 ? 0 : IM_HAUS) : von + wurf;
    if (nach == IM_HAUS || nach > ZIEL_ENDE || eigene_auf(s, farbe, nach)) {
        return std::nullopt;
    }
    if (von != IM_HAUS && springt_im_ziel(s, farbe, von, nach)) {
        return std::nullopt;
    }
    Zug z{figur, von, nach, std::nullopt};
    if (!ist_im_ziel(nach)) {
        z.schlag = auf_spur(s, spur_index(farbe, nach));
    }
    return z;
}

// A colour that cannot move anything without a 6: every piece is in the yard or in the lane
// with all slots ahead of it taken. Such a player gets three tries to roll the 6.
bool braucht_sechs(const Spiel& s, int farbe) {
    for (int p : s.schritt[farbe]) {
        if (p == IM_HAUS) {
            continue;
        }
        if (!ist_im_ziel(p)) {
            return false;
        }
        for (int q = p + 1; q <= ZIEL_ENDE; ++q) {
            if (!eigene_auf(s, farbe, q)) {
                return false;
            }
        }
    }
    return true;
}

// Whether any legal move exists, without building the list (asked after every roll).
bool kann_ziehen(const Spiel& s, int wurf) {
    for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
        if (zug_fuer(s, s.am_zug, i, wurf)) {
            return true;
        }
    }
    return false;
}

bool hat_platz(const Spiel& s, int farbe) {
    return std::find(s.platzierung.begin(), s.platzierung.end(), farbe) != s.platzierung.end();
}

void naechster_spieler(Spiel& s) {
    s.wuerfe = 0;
    s.zug_offen = false;
    for (int k = 1; k <= ANZAHL_FARBEN; ++k) {
        int f = (s.am_zug + k) % ANZAHL_FARBEN;
        if (!hat_platz(s, f)) {
            s.am_zug = f;
            return;
        }
    }
}

void melde(std::vector<Ereignis>* ereignisse, const Ereignis& e) {
    if (ereignisse) {
        ereignisse->push_back(e);
    }
}

// After a move: the mover may have finished; with one colour left the game is over.
void pruefe_fertig(Spiel& s, int farbe, std::vector<Ereignis>* ereignisse) {
    if (!ist_fertig(s, farbe) || hat_platz(s, farbe)) {
        return;
    }
    s.platzierung.push_back(farbe);
    melde(ereignisse, {Ereignis::Art::Fertig, farbe, 0, static_cast<int>(s.platzierung.size())});
    if (s.platzierung.size() == ANZAHL_FARBEN - 1) {
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            if (!hat_platz(s, f)) {
                s.platzierung.push_back(f);
            }
        }
        s.beendet = true;
    }
}

} // namespace

Zelle raster_pos(int farbe, int figur, int schritt) {
    if (schritt == IM_HAUS) {
        return START_HAAEUSER[farbe][figur];
    }
    if (ist_im_ziel(schritt)) {
        return ZIEL_HAAEUSER[farbe][schritt - ZIEL_ANFANG];
    }
    return LAUFWECKS_RASTER[spur_index(farbe, schritt)];
}

int spur_index(int farbe, int schritt) {
    return (START_FELDER_INDEX[farbe] + schritt) % SPUR_LAENGE;
}

bool ist_fertig(const Spiel& s, int farbe) {
    const auto& eigene = s.schritt[farbe];
    return std::all_of(eigene.begin(), eigene.end(), [](int p) { return ist_im_ziel(p); });
}

bool ist_gueltig(const Spiel& s) {
    if (s.am_zug < 0 || s.am_zug >= ANZAHL_FARBEN || s.wurf < 1 || s.wurf > 6 || s.wuerfe < 0 ||
        s.wuerfe > 3) {
        return false;
    }
    std::array<bool, SPUR_LAENGE> spur_belegt{};
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            int p = s.schritt[f][i];
            if (p < IM_HAUS || p > ZIEL_ENDE) {
                return false;
            }
            if (p == IM_HAUS) {
                continue;
            }
            for (int j = 0; j < i; ++j) {
                if (s.schritt[f][j] == p) {
                    return false;
                }
            }
            if (!ist_im_ziel(p)) {
                bool& belegt = spur_belegt[spur_index(f, p)];
                if (belegt) {
                    return false;
                }
                belegt = true;
            }
        }
    }
    // The placings are the finished colours in some order, each once; with three of them the
    // fourth is added and the game is over.
    std::array<bool, ANZAHL_FARBEN> platziert{};
    for (int f : s.platzierung) {
        if (f < 0 || f >= ANZAHL_FARBEN || platziert[f]) {
            return false;
        }
        platziert[f] = true;
    }
    int fertige = 0;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        fertige += ist_fertig(s, f) ? 1 : 0;
        if (ist_fertig(s, f) && !platziert[f]) {
            return false;
        }
    }
    if (s.beendet) {
        return s.platzierung.size() == ANZAHL_FARBEN && fertige >= ANZAHL_FARBEN - 1 &&
               !s.zug_offen;
    }
    if (s.platzierung.size() != static_cast<std::size_t>(fertige) ||
        s.platzierung.size() >= ANZAHL_FARBEN - 1 || platziert[s.am_zug]) {
        return false;
    }
    return !s.zug_offen || kann_ziehen(s, s.wurf);
}

std::vector<Zug> legale_zuege(const Spiel& s, int wurf) {
    std::vector<Zug> zuege;
    if (s.beendet || wurf < 1 || wurf > 6) {
        return zuege;
    }
    for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
        if (auto z = zug_fuer(s, s.am_zug, i, wurf)) {
            zuege.push_back(*z);
        }
    }
    return zuege;
}

bool wuerfeln(Spiel& s, Rng& rng, std::vector<Ereignis>* ereignisse) {
    if (s.beendet || s.zug_offen) {
        return false; // checked first so an ignored request draws nothing from the generator
    }
    std::uniform_int_distribution<int> augen(1, 6);
    return wuerfeln_mit(s, augen(rng), ereignisse);
}

bool wuerfeln_mit(Spiel& s, int wurf, std::vector<Ereignis>* /*ereignisse*/) {
    if (s.beendet || s.zug_offen || wurf < 1 || wurf > 6) {
        return false;
    }
    s.wurf = wurf;
    s.wuerfe += 1;
    if (kann_ziehen(s, wurf)) {
        s.zug_offen = true;
    } else if (!(braucht_sechs(s, s.am_zug) && s.wuerfe < 3)) {
        naechster_spieler(s);
    }
    return true;
}

bool ziehe(Spiel& s, int figur, std::vector<Ereignis>* ereignisse) {
    if (s.beendet || !s.zug_offen || figur < 0 || figur >= FIGUREN_PRO_FARBE) {
        return false;
    }
    int farbe = s.am_zug;
    auto z = zug_fuer(s, farbe, figur, s.wurf);
    if (!z) {
        return false;
    }
    s.schritt[farbe][figur] = z->nach;
    if (z->schlag) {
        auto [of, oi] = *z->schlag;
        s.schritt[of][oi] = IM_HAUS;
        melde(ereignisse, {Ereignis::Art::Schlag, farbe, of, 0});
    }
    s.zug_offen = false;
    pruefe_fertig(s, farbe, ereignisse);
    if (s.beendet) {
        return true;
    }
    if (s.wurf == 6 && !hat_platz(s, farbe)) {
        s.wuerfe = 0; // the extra roll starts afresh, three tries included
    } else {
        naechster_spieler(s);
    }
    return true;
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
#include "server/verwaltung/plaetze.h"

#include <algorithm>
#include <array>
#include <utility>

#include "server/spiel/texte.h"

namespace zb::server {

std::string bot_name(int platz) {
    static constexpr std::array<const char*, ANZAHL_FARBEN> namen = {"Bot Anna", "Bot Berta",
                                                                     "Bot Carla", "Bot Dora"};
    return namen[platz];
}

std::string wartet_auf(const Partie& p) {
    std::string text;
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (p.plaetze[i].verlassen) {
            text += text.empty() ? "" : ", ";
            text += zitiert(p.plaetze[i].name);
            text += " (";
            text += farbe_text(i);
            text += ')';
        }
    }
    return text;
}

std::string farbe_text(int farbe) {
    return std::string(REIHENFOLGE[farbe]);
}

std::string seat_text(const Partie& p, int platz) {
    return zitiert(p.plaetze[platz].name) + " seat " + std::to_string(platz) + " " +
           farbe_text(platz);
}

bool hat_platz(const Spiel& s, int farbe) {
    return std::find(s.platzierung.begin(), s.platzierung.end(), farbe) != s.platzierung.end();
}

int menschen(const Partie& p) {
    return static_cast<int>(std::count_if(p.plaetze.begin(), p.plaetze.end(),
                                          [](const Platz& s) { return !s.ist_bot(); }));
}

std::optional<int> freier_platz(const Partie& p) {
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (p.plaetze[i].ist_bot()) {
            return i;
        }
    }
    return std::nullopt;
}

std::string sekunden(std::int64_t ms) {
    return std::to_string(ms / 1000) + " s";
}

std::string ende_text(const Partie& p) {
    std::string text = "finish:";
    for (std::size_t i = 0; i < p.spiel.platzierung.size(); ++i) {
        int f = p.spiel.platzierung[i];
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + temporary.
        text += ' ';
        text += std::to_string(i + 1);
        text += ". ";
        text += farbe_text(f);
        text += ' ';
        text += zitiert(p.plaetze[f].name);
    }
    return text;
}

void protokolliere(Partie& p, std::int64_t wand_ms, Aktion::Art art, int farbe, int a, int b, int c,
                   std::string text) {
    p.protokoll.push_back({wand_ms, art, farbe, a, b, c, std::move(text)});
}

// A roll when no move was owed, otherwise the move with the captures and finishes it brought.
// The board is compared rather than the engine asked, so the log says what happened, not what
// was meant to.
void protokolliere_aenderung(Partie& p, const Spiel& vorher,
                             const std::vector<Ereignis>& ereignisse, std::int64_t wand_ms) {
    const int farbe = vorher.am_zug;
    if (!vorher.zug_offen) {
        protokolliere(p, wand_ms, Aktion::Art::Wurf, farbe, p.spiel.wurf);
        return;
    }
    for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
        if (vorher.schritt[farbe][i] != p.spiel.schritt[farbe][i]) {
            protokolliere(p, wand_ms, Aktion::Art::Zug, farbe, i, vorher.schritt[farbe][i],
                          p.spiel.schritt[farbe][i]);
        }
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE && f != farbe; ++i) {
            if (vorher.schritt[f][i] != IM_HAUS && p.spiel.schritt[f][i] == IM_HAUS) {
                protokolliere(p, wand_ms, Aktion::Art::Schlag, farbe, f, i);
            }
        }
    }
    for (const Ereignis& e : ereignisse) {
        if (e.art == Ereignis::Art::Fertig) {
            protokolliere(p, wand_ms, Aktion::Art::Fertig, e.farbe, e.platz);
        }
    }
}

} // namespace zb::server

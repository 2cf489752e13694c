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

namespace {

bool ist_sitzwechsel(Aktion::Art art) {
    return art == Aktion::Art::Beitritt || art == Aktion::Art::Abgang || art == Aktion::Art::Bot;
}

bool ist_spielaktion(Aktion::Art art) {
    return !ist_sitzwechsel(art) && art != Aktion::Art::Chat;
}

// Takes out the seat's latest coming or going since the last game action, before a new one of
// the seat is added. Since each collapses the one before, that stretch holds at most one per
// seat (a join, or a leaving with its take-over): the search back ends at the seat's join or
// leaving, or at the last game action when the seat has none since.
void fasse_sitzwechsel_zusammen(Partie& p, Aktion::Art art, int platz) {
    std::vector<Aktion>& log = p.protokoll;
    if (art == Aktion::Art::Bot && !log.empty() && log.back().art == Aktion::Art::Abgang &&
        log.back().farbe == platz) {
        return; // the take-over of the leaving just logged
    }
    auto von_platz = [platz](const Aktion& e) {
        return e.farbe == platz && ist_sitzwechsel(e.art);
    };
    std::optional<std::size_t> erster;
    for (std::size_t k = log.size(); k > 0 && !ist_spielaktion(log[k - 1].art); --k) {
        if (von_platz(log[k - 1])) {
            erster = k - 1;
            if (log[k - 1].art != Aktion::Art::Bot) {
                break;
            }
        }
    }
    if (!erster) {
        return;
    }
    p.protokoll_kuerzungen.merke(*erster);
    auto ab = log.begin() + static_cast<std::ptrdiff_t>(*erster);
    log.erase(std::remove_if(ab, log.end(), von_platz), log.end());
}

} // namespace

void protokolliere(Partie& p, Aktion aktion) {
    if (ist_sitzwechsel(aktion.art)) {
        fasse_sitzwechsel_zusammen(p, aktion.art, aktion.farbe);
    }
    p.protokoll.push_back(std::move(aktion));
}

// A roll when no move was owed, otherwise the move with the captures and finishes it brought.
// The board is compared rather than the engine asked, so the log says what happened, not what
// was meant to.
void protokolliere_aenderung(Partie& p, const Spiel& vorher,
                             const std::vector<Ereignis>& ereignisse, std::int64_t wand_ms) {
    const int farbe = vorher.am_zug;
    if (!vorher.zug_offen) {
        protokolliere(p, Aktion::wurf(wand_ms, farbe, p.spiel.wurf));
        return;
    }
    for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
        if (vorher.schritt[farbe][i] != p.spiel.schritt[farbe][i]) {
            protokolliere(p, Aktion::zug(wand_ms, farbe, i, vorher.schritt[farbe][i],
                                         p.spiel.schritt[farbe][i]));
        }
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE && f != farbe; ++i) {
            if (vorher.schritt[f][i] != IM_HAUS && p.spiel.schritt[f][i] == IM_HAUS) {
                protokolliere(p, Aktion::schlag(wand_ms, farbe, f, i));
            }
        }
    }
    for (const Ereignis& e : ereignisse) {
        if (e.art == Ereignis::Art::Fertig) {
            protokolliere(p, Aktion::fertig(wand_ms, e.farbe, e.platz));
        }
    }
}

} // namespace zb::server

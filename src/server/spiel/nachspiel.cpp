// SPDX-License-Identifier: MIT
#include "server/spiel/nachspiel.h"

#include <deque>
#include <iterator>

namespace zb::server {

// Replays a log entry by entry on one running game state and keeps a copy of that state after each
// entry. A move leaves behind a queue of the captures and finishes it caused, and the entries
// right after it must name exactly these, in that order, before anything else may follow. The
// first mismatch ends the replay with a reason and no positions.
const char* art_name(Aktion::Art art) {
    // The kind's value is the index here, so the names must keep the order of Aktion::Art. One
    // name too few still compiles and leaves a null pointer at the end.
    static constexpr const char* NAMEN[Aktion::ANZAHL_ARTEN] = {
        "beitritt", "abgang", "bot", "start", "wurf", "zug", "schlag", "fertig", "chat"};
    const auto i = static_cast<std::size_t>(art);
    // A negative kind turns into a huge index in the cast, so this one comparison catches both
    // ends.
    return i < std::size(NAMEN) ? NAMEN[i] : "?"; // a kind read from a spoilt file
}

namespace {

// The captures and finishes a move from `vorher` to `nachher` brings, in the order the server
// logs them: captured pieces by colour and piece, then the finishes as the engine told them.
std::deque<Aktion> folgen(const Spiel& vorher, const Spiel& nachher,
                          const std::vector<Ereignis>& ereignisse) {
    std::deque<Aktion> f;
    const int farbe = vorher.am_zug;
    for (int c = 0; c < ANZAHL_FARBEN; ++c) {
        for (int i = 0; i < FIGUREN_PRO_FARBE && c != farbe; ++i) {
            // Comparing the boards finds a capture as a piece that was out before the move and is
            // in its yard after it.
            if (vorher.schritt[c][i] != IM_HAUS && nachher.schritt[c][i] == IM_HAUS) {
                // The time can stay 0, because gleicher_hergang does not compare it.
                f.push_back(Aktion::schlag(0, farbe, c, i));
            }
        }
    }
    for (const Ereignis& e : ereignisse) {
        if (e.art == Ereignis::Art::Fertig) {
            f.push_back(Aktion::fertig(0, e.farbe, e.platz));
        }
    }
    return f;
}

// Plays one roll or move on `s`; the reason when the entry cannot be played.
std::string spiele(Spiel& s, const Aktion& a, std::deque<Aktion>& erwartet) {
    if (a.art == Aktion::Art::Wurf) {
        if (s.beendet || s.zug_offen || a.farbe != s.am_zug) {
            return "a roll when none is due";
        }
        if (a.augen() < 1 || a.augen() > 6 || !wuerfeln_mit(s, a.augen())) {
            return "a roll of an impossible value";
        }
        return {};
    }
    if (s.beendet || !s.zug_offen || a.farbe != s.am_zug) {
        return "a move when none is due";
    }
    // The range test has to come first, as the piece number from the log then indexes schritt.
    if (a.figur() < 0 || a.figur() >= FIGUREN_PRO_FARBE ||
        s.schritt[a.farbe][a.figur()] != a.von()) {
        return "a move of a piece that is not where the log says";
    }
    const Spiel vorher = s;
    std::vector<Ereignis> ereignisse;
    if (!ziehe(s, a.figur(), &ereignisse)) {
        return "a move the rules do not allow";
    }
    // By now `s` has already moved; that does no harm only because the caller drops all positions
    // on a refusal.
    if (s.schritt[a.farbe][a.figur()] != a.nach()) {
        return "a move that ends elsewhere than the log says";
    }
    erwartet = folgen(vorher, s, ereignisse);
    return {};
}

} // namespace

Nachspiel spiele_nach(const std::vector<Aktion>& protokoll, const Spiel* endstand) {
    Nachspiel n;
    Spiel s;
    n.stellungen.reserve(protokoll.size() + 1);
    n.stellungen.push_back(s);
    // The captures and finishes the last move brought that the log has still to name.
    std::deque<Aktion> erwartet;
    auto fehler = [&](std::size_t i, const std::string& was) {
        n.stellungen.clear();
        n.fehler = "action " + std::to_string(i + 1) + ": " + was;
        return n;
    };
    for (std::size_t i = 0; i < protokoll.size(); ++i) {
        const Aktion& a = protokoll[i];
        if (a.farbe < 0 || a.farbe >= ANZAHL_FARBEN) {
            return fehler(i, "a colour or seat out of range");
        }
        const bool folge = a.art == Aktion::Art::Schlag || a.art == Aktion::Art::Fertig;
        if (folge) {
            if (erwartet.empty() || !a.gleicher_hergang(erwartet.front())) {
                return fehler(i, std::string("a ") + art_name(a.art) + " the moves do not bring");
            }
            erwartet.pop_front();
        } else if (!erwartet.empty()) {
            // Even a chat line is refused while a capture or finish is still due.
            return fehler(i, std::string("the ") + art_name(erwartet.front().art) +
                                 " of the move before is missing");
        } else if (a.art == Aktion::Art::Wurf || a.art == Aktion::Art::Zug) {
            std::string schlecht = spiele(s, a, erwartet);
            if (!schlecht.empty()) {
                return fehler(i, schlecht);
            }
        } else if (static_cast<int>(a.art) < 0 || static_cast<int>(a.art) >= Aktion::ANZAHL_ARTEN) {
            return fehler(i, "an unknown kind of action");
        }
        // Start, roll, move gives four positions, the first two of them equal.
        n.stellungen.push_back(s);
    }
    if (!erwartet.empty()) {
        // With 12 entries this names action 13, the place where the missing entry belongs.
        return fehler(protokoll.size(), std::string("the ") + art_name(erwartet.front().art) +
                                            " of the last move is missing");
    }
    if (endstand && s != *endstand) {
        n.stellungen.clear();
        n.fehler = "the replayed game differs from the game on file";
    }
    return n;
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
#include "server/verwaltung/chat.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "server/spiel/texte.h"
#include "server/verwaltung/plaetze.h"

namespace zb::server {

namespace {

std::size_t codepunkte(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A clean text of at most `max` code points (at least 1): a longer one is cut and ends in "…".
std::string gekuerzt(const std::string& text, std::size_t max) {
    if (codepunkte(text) <= max) {
        return text;
    }
    std::string kurz = saeubere(text, max - 1); // the text is clean: this only cuts it
    while (!kurz.empty() && kurz.back() == ' ') {
        kurz.pop_back();
    }
    return kurz + "…";
}

// A chat line about a seat's human, "Anna (GRUEN)" and the rest, within what the client shows.
std::string ueber(const Partie& p, int platz, const std::string& rest) {
    const std::string hinten = " (" + farbe_text(platz) + ")" + rest;
    return gekuerzt(p.plaetze[platz].name, CHAT_ZEILE_SICHTBAR - codepunkte(hinten)) + hinten;
}

// "45 Sekunden", "1 Minute", "3 Stunden", "2 Tage": the whole units of the largest that fits.
std::string dauer(std::int64_t ms) {
    struct Einheit {
        std::int64_t ms;
        const char* eins;
        const char* mehr;
    };
    static constexpr Einheit EINHEITEN[] = {{86400000, "Tag", "Tage"},
                                            {3600000, "Stunde", "Stunden"},
                                            {60000, "Minute", "Minuten"},
                                            {1000, "Sekunde", "Sekunden"}};
    for (const Einheit& e : EINHEITEN) {
        const std::int64_t n = std::max<std::int64_t>(ms, 0) / e.ms;
        if (n > 0 || e.ms == 1000) {
            return std::to_string(n) + " " + (n == 1 ? e.eins : e.mehr);
        }
    }
    return {};
}

} // namespace

bool Chatgrenze::erlaubt(Partie& p, int platz, const std::string& netz, std::int64_t jetzt) {
    const std::int64_t grenze = jetzt - CHAT_FENSTER_MS;
    while (!zeilen_.empty() && zeilen_.front().first <= grenze) {
        auto it = pro_netz_.find(zeilen_.front().second);
        if (it != pro_netz_.end() && --it->second == 0) {
            pro_netz_.erase(it);
        }
        zeilen_.pop_front();
    }
    std::deque<std::int64_t>& zeiten = p.chat_zeiten[platz];
    while (!zeiten.empty() && zeiten.front() <= grenze) {
        zeiten.pop_front();
    }
    auto netz_zeilen = pro_netz_.find(netz);
    if (zeiten.size() >= CHAT_ZEILEN_PRO_FENSTER ||
        (netz_zeilen != pro_netz_.end() && netz_zeilen->second >= CHAT_ZEILEN_PRO_NETZ)) {
        return false;
    }
    zeiten.push_back(jetzt);
    zeilen_.emplace_back(jetzt, netz);
    ++pro_netz_[netz];
    return true;
}

// The log's chat is counted afresh for each line rather than kept beside it: a log holds a few
// thousand entries, and a game takes at most 20 lines in 10 s. Once a line was left out, all
// later ones are too: the log holds the chat up to a point, not a selection of it.
void protokolliere_chat(Partie& p, Aktion zeile) {
    if (p.spiel.beendet) {
        return;
    }
    if (p.chat_ausgelassen == 0) {
        std::size_t zeilen = 0;
        std::size_t bytes = zeile.text.size();
        for (const Aktion& a : p.protokoll) {
            if (a.art == Aktion::Art::Chat) {
                ++zeilen;
                bytes += a.text.size();
            }
        }
        if (zeilen < PROTOKOLL_CHAT_ZEILEN && bytes <= PROTOKOLL_CHAT_BYTES) {
            protokolliere(p, std::move(zeile));
            return;
        }
    }
    ++p.chat_ausgelassen;
}

// Tells that the seat's human has left, and that a bot plays on for them when anybody still
// plays. Within KOMMEN_GEHEN_ABSTAND_MS of the seat's last told leaving it is not told at once
// but kept owed: it is told at the first turn the bot plays for the seat once that time has
// passed, when it matters to the others, unless the human is back by then (whose return then
// goes untold as well).
std::vector<std::string> gegangen_zeilen(Partie& p, int platz, std::int64_t jetzt) {
    std::optional<std::int64_t>& gesagt = p.gegangen_gesagt_ms[platz];
    if (gesagt && jetzt - *gesagt < KOMMEN_GEHEN_ABSTAND_MS) {
        p.gegangen_offen[platz] = true;
        return {};
    }
    gesagt = jetzt;
    p.gegangen_offen[platz] = false;
    std::vector<std::string> zeilen = {ueber(p, platz, " ist gegangen")};
    if (menschen(p) > 0 && !hat_platz(p.spiel, platz)) {
        zeilen.push_back("Ein Bot spielt " + farbe_text(platz) + " weiter");
    }
    return zeilen;
}

std::string zurueck_zeile(const Partie& p, int platz) {
    return ueber(p, platz, " ist zurück");
}

// The chat says which game it is and how long it waited, so that whoever comes back is not
// surprised to find an old game. A game restored from the state file has waited since before
// the restart, for how long is not known: it says that instead.
std::vector<std::string> weiter_zeilen(Partie& p, std::int64_t jetzt) {
    const bool wiederhergestellt = std::exchange(p.wiederhergestellt, false);
    if (p.weiter_gesagt_ms && jetzt - *p.weiter_gesagt_ms < KOMMEN_GEHEN_ABSTAND_MS) {
        return {};
    }
    p.weiter_gesagt_ms = jetzt;
    return {"Spiel " + std::to_string(p.nummer) +
                (wiederhergestellt ? " lief vor dem Neustart"
                                   : " wartete " + dauer(jetzt - *p.verwaist_seit_ms)),
            "Das Spiel geht weiter"};
}

std::vector<std::string> ereignis_zeilen(const std::vector<Ereignis>& ereignisse) {
    std::vector<std::string> zeilen;
    for (const Ereignis& e : ereignisse) {
        if (e.art == Ereignis::Art::Schlag) {
            zeilen.push_back(farbe_text(e.farbe) + " schlägt " + farbe_text(e.opfer_farbe));
        } else {
            zeilen.push_back(farbe_text(e.farbe) + " ist Platz " + std::to_string(e.platz));
        }
    }
    return zeilen;
}

} // namespace zb::server

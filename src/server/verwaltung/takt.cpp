// SPDX-License-Identifier: MIT
#include "server/verwaltung/takt.h"

#include <exception>
#include <string>
#include <utility>

#include "server/verwaltung/plaetze.h"

namespace zb::server {

namespace {

// One due action: a bot's roll or move, or the whole rest of a sleeping human's turn.
void schritt(Spielleitung& leitung, Partie& p, std::int64_t jetzt) {
    Bestand& bestand = leitung.bestand();
    int farbe = p.spiel.am_zug;
    if (p.plaetze[farbe].ist_bot()) {
        if (p.gegangen_offen[farbe]) {
            leitung.sage_gegangen(p, farbe, jetzt);
        }
        if (!leitung.aendere(p, jetzt, [&](auto& ev) { return leitung.bot_spielt(p, ev); })) {
            p.letzte_aktion_ms = jetzt; // nothing to do now; try again after the pause
        }
        return;
    }
    bestand.log(p, "turn timeout " + seat_text(p, farbe) + ", the bot plays the turn");
    // Told once while the human sleeps, not every round until they wake.
    if (!std::exchange(p.zeit_um_gesagt[farbe], true)) {
        bestand.chat_zeile(p, "Zeit um: Bot spielt für " + farbe_text(farbe));
    }
    leitung.bots_spielen(p, jetzt, farbe);
    p.letzte_aktion_ms = jetzt;
    leitung.spiele_aus_wenn_noetig(p, jetzt);
}

// Whatever is due for one game at `jetzt`.
void faellig(Spielleitung& leitung, Partie& p, std::int64_t jetzt) {
    Bestand& bestand = leitung.bestand();
    const Vorgaben& vorgaben = bestand.vorgaben();
    auto frist = frist_von(p, vorgaben);
    if (!frist || *frist > jetzt) {
        bestand.neu_planen(p);
        return;
    }
    if (p.verwaist_seit_ms) {
        bestand.entferne(p, "nobody rejoined within " + sekunden(vorgaben.rejoin_fenster_ms));
        return;
    }
    if (!p.gestartet) {
        leitung.starte(p, jetzt, "lobby time-out");
        return;
    }
    // With a pause of 0 every bot turn up to the next human's is due at once.
    for (int n = 0; n < Spielleitung::MAX_AKTIONEN; ++n) {
        auto f = frist_von(p, vorgaben);
        if (!f || *f > jetzt) {
            break;
        }
        schritt(leitung, p, jetzt);
    }
    bestand.neu_planen(p);
}

// A fault in one game's handling (a bug, a log sink that throws, memory running out) must not
// take the other due games with it: it is caught here, the game is written as far as it got and
// tried again after a pause that doubles with each failure in a row, up to a minute.
void faellig_sicher(Spielleitung& leitung, PartieNr nummer, std::int64_t jetzt) {
    Bestand& bestand = leitung.bestand();
    std::string was;
    try {
        if (Partie* p = bestand.partie(nummer)) {
            faellig(leitung, *p, jetzt);
        }
        Partie* p = bestand.partie(nummer);
        if (p && vergiss_fehlschlaege(*p)) {
            bestand.log(*p, "the game timer works again for this game");
        }
        return;
    } catch (const std::exception& e) {
        was = e.what();
    } catch (...) {
        was = "unknown exception";
    }
    Partie* p = bestand.partie(nummer);
    if (!p) {
        return;
    }
    const std::int64_t pause = merke_fehlschlag(*p, jetzt);
    bestand.markiere(*p);
    try {
        bestand.log(*p, "internal error in the game timer: " + was + "; tried again in " +
                            std::to_string(pause) + " ms");
    } catch (...) {
        // Nothing more can be said; the game is planned again all the same.
    }
}

} // namespace

void spiele_faellige(Spielleitung& leitung, std::int64_t jetzt, std::size_t hoechstens) {
    for (PartieNr n : leitung.bestand().nimm_faellige(jetzt, hoechstens)) {
        faellig_sicher(leitung, n, jetzt);
    }
    leitung.bestand().plane_alle();
}

} // namespace zb::server

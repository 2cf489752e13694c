// SPDX-License-Identifier: MIT
#include "server/verwaltung/leitung.h"

#include <utility>

#include "server/verwaltung/plaetze.h"

namespace zb::server {

void Spielleitung::besetze(Partie& p, int platz, VerbindungsId id, std::string name,
                           std::string adresse, bool zurueck, std::int64_t jetzt,
                           std::string marke) {
    Platz& s = p.plaetze[platz];
    if (s.verlassen) {
        bestand_.sitzindex().vergiss_verlassen(p, platz);
    }
    s.name = std::move(name);
    bestand_.sitzindex().gib_marke(p, platz, std::move(marke)); // filed under the new name
    s.verbindung = id;
    s.verlassen = false;
    s.adresse = std::move(adresse);
    const std::string von = bestand_.netz(s.adresse);
    if (p.gestartet && p.spiel.am_zug == platz) {
        p.letzte_aktion_ms = jetzt; // a full turn's time for whoever takes the seat
    }
    if (!p.gestartet && menschen(p) >= 2 && !p.zweiter_mensch_ms) {
        p.zweiter_mensch_ms = jetzt; // from now on the lobby's time-out runs
    }
    bestand_.sitzindex().pflege_lobby(p);
    bestand_.markiere(p);
    bestand_.log(p, std::string(zurueck ? "rejoin " : "join ") + seat_text(p, platz), von);
    protokolliere(p, Aktion::beitritt(bestand_.wanduhr(jetzt), platz, s.name));
    p.zeit_um_gesagt[platz] = false;
    // A return is told when the leaving was; a leaving still untold stays so.
    if (zurueck && !std::exchange(p.gegangen_offen[platz], false)) {
        bestand_.chat_zeile(p, zurueck_zeile(p, platz));
    }
    if (p.verwaist_seit_ms) {
        bestand_.chat_zeilen(p, weiter_zeilen(p, jetzt));
        // The game waited; bots and the turn time-out count afresh from now.
        bestand_.ende_warten(p);
        p.letzte_aktion_ms = jetzt;
        bestand_.log(p, "resumed", von);
    }
}

void Spielleitung::uebernimm(Partie& p, int platz, VerbindungsId id, std::string adresse,
                             VerbindungsId alt) {
    Platz& s = p.plaetze[platz];
    s.verbindung = id;
    s.adresse = std::move(adresse);
    bestand_.markiere(p); // the address the seat goes back to is kept on file
    bestand_.log(p,
                 "rejoin " + seat_text(p, platz) + " with its token, taking over from connection " +
                     std::to_string(alt),
                 bestand_.netz(s.adresse));
}

void Spielleitung::verlasse(Partie& p, int platz, const std::string& von, std::int64_t jetzt) {
    p.plaetze[platz].verbindung.reset();
    bestand_.markiere(p);
    protokolliere(p, Aktion::abgang(bestand_.wanduhr(jetzt), platz));
    bool wartet = p.gestartet && !p.spiel.beendet && menschen(p) == 0;
    if (!p.gestartet) {
        verlasse_lobby(p, platz, von);
    } else {
        verlasse_spiel(p, platz, wartet, von, jetzt);
    }
    if (wartet) {
        bestand_.warte(p, p.plaetze[platz].adresse, jetzt);
        return;
    }
    if (menschen(p) == 0) {
        bestand_.entferne(p, "no humans left", von);
        return;
    }
    if (!p.gestartet && platz == 0) {
        // Only seat 0 can start; without it the others would wait forever.
        starte(p, jetzt, "seat 0 left", von);
    }
    spiele_aus_wenn_noetig(p, jetzt);
}

void Spielleitung::verlasse_lobby(Partie& p, int platz, const std::string& von) {
    Platz& s = p.plaetze[platz];
    bestand_.log(p, "leave " + seat_text(p, platz), von);
    bestand_.sitzindex().gib_marke(p, platz, {});
    s.name = bot_name(platz);
    s.adresse.clear();
    if (menschen(p) < 2) {
        p.zweiter_mensch_ms.reset(); // a lone human's lobby never starts by itself
    }
    bestand_.sitzindex().pflege_lobby(p);
}

// The name stays on the seat, so the human can take it back by joining with it.
void Spielleitung::verlasse_spiel(Partie& p, int platz, bool wartet, const std::string& von,
                                  std::int64_t jetzt) {
    Platz& s = p.plaetze[platz];
    s.verlassen = !p.spiel.beendet;
    if (s.verlassen) {
        // The token stays: a page whose leaving reached the server comes back by it too.
        bestand_.sitzindex().merke_verlassen(p, platz);
        protokolliere(p, Aktion::bot(bestand_.wanduhr(jetzt), platz));
    } else {
        bestand_.sitzindex().gib_marke(p, platz, {});
    }
    bestand_.log(
        p, "leave " + seat_text(p, platz) + (s.verlassen && !wartet ? ", a bot plays on" : ""),
        von);
    if (s.verlassen) {
        sage_gegangen(p, platz, jetzt);
    }
}

void Spielleitung::starte(Partie& p, std::int64_t jetzt, const char* grund,
                          const std::string& von) {
    p.gestartet = true;
    p.begonnen_ms = jetzt;
    p.begonnen_wand_ms = bestand_.wanduhr(jetzt);
    p.letzte_aktion_ms = jetzt;
    p.zweiter_mensch_ms.reset();
    protokolliere(p, Aktion::start(bestand_.wanduhr(jetzt)));
    bestand_.sitzindex().pflege_lobby(p);
    bestand_.markiere(p);
    bestand_.log(
        p, std::string("start (") + grund + ", humans: " + std::to_string(menschen(p)) + ")", von);
}

bool Spielleitung::aendere(Partie& p, std::int64_t jetzt,
                           const std::function<bool(std::vector<Ereignis>&)>& f) {
    bool war_beendet = p.spiel.beendet;
    const Spiel vorher = p.spiel;
    std::vector<Ereignis> ereignisse;
    if (!f(ereignisse)) {
        return false;
    }
    p.letzte_aktion_ms = jetzt;
    bestand_.markiere(p);
    protokolliere_aenderung(p, vorher, ereignisse, bestand_.wanduhr(jetzt));
    bestand_.chat_zeilen(p, ereignis_zeilen(ereignisse));
    if (!war_beendet && p.spiel.beendet) {
        p.beendet_wand_ms = bestand_.wanduhr(jetzt);
        bestand_.chat_zeile(p, "Spiel beendet");
        bestand_.log(p, ende_text(p));
    }
    return true;
}

// A move to choose goes through the measuring hook, if any; a roll is no choice.
bool Spielleitung::bot_spielt(Partie& p, std::vector<Ereignis>& ereignisse) {
    auto aktion = [&] { return bot_aktion(p.spiel, p.rng, bot_stufe_, *netz_, &ereignisse); };
    if (!bot_messung_ || !p.spiel.zug_offen || p.spiel.beendet) {
        return aktion();
    }
    return bot_messung_(aktion);
}

void Spielleitung::bots_spielen(Partie& p, std::int64_t jetzt, std::optional<int> farbe) {
    auto bot = [&](auto& ev) { return bot_spielt(p, ev); };
    for (int n = 0; n < MAX_AKTIONEN && !p.spiel.beendet && (!farbe || p.spiel.am_zug == *farbe);
         ++n) {
        if (!aendere(p, jetzt, bot)) {
            break;
        }
    }
}

// Once every connected human has finished, nobody needs to watch the bots at their pace: the
// rest of the game is played at once. A game nobody is connected to waits instead.
void Spielleitung::spiele_aus_wenn_noetig(Partie& p, std::int64_t jetzt) {
    if (!p.gestartet || p.spiel.beendet || menschen(p) == 0) {
        return;
    }
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (!p.plaetze[i].ist_bot() && !hat_platz(p.spiel, i)) {
            return;
        }
    }
    bots_spielen(p, jetzt);
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
#include "server/web/wiedergaben.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <boost/asio/post.hpp>

#include "server/speicher/speicher.h"
#include "server/spiel/wiedergabe.h"
#include "server/web/archiv.h"
#include "server/web/sicht.h"

namespace zb::web {

namespace {

using server::PartieNr;
using Sitze = std::array<server::Ausgang::Sitz, ANZAHL_FARBEN>;

// A log is taken for its replay this many entries per turn of the loop, copied from memory or
// read from the file, so that even a log of a hundred thousand entries holds a player's request
// for a millisecond or so at a time (a copy costs some 10 µs per thousand entries, a read from
// the file some 0.4 ms).
constexpr std::size_t KOPIE_JE_RUNDE = 16384;
constexpr std::size_t LESEN_JE_RUNDE = 2048;

// The replay's text, on the builder's thread. `netz` is the server's evaluation, held by the
// task so that it outlives a build that runs on.
std::string baue(PartieNr n, const std::string& zustand, const Sitze& plaetze,
                 server::Aufzeichnung aufzeichnung, const server::Netz& netz) {
    return protokoll_json(
        {n, zustand, plaetze, server::spiele_wieder(std::move(aufzeichnung), netz)});
}

} // namespace

// What a replay shows besides its log, read when the request comes: little, and from memory or
// a few rows of the file.
struct Wiedergaben::Kopf {
    std::string zustand;
    Sitze plaetze;
    // The record but for its log: a finished game's last position and its analysis.
    server::Aufzeichnung aufzeichnung;
    bool im_speicher = false; // the server holds the game: its log is copied from memory
    std::size_t laenge = 0;   // the entries to copy: the log as long as it was when asked for
    // The log's collapses when it was asked for: a seat's comings and goings replace earlier
    // entries, so a log may change and keep its length.
    std::uint64_t kuerzungen = 0;
    // A running game's replay changes with every entry (and its seats with its state); a finished
    // one's only when its analysis arrives, or is made again by other weights.
    std::string version() const {
        const auto& a = aufzeichnung;
        std::string v(a.endstand ? "b" : "l");
        if (!a.endstand) {
            v.append(std::to_string(laenge)).append("k").append(std::to_string(kuerzungen));
            return v.append(zustand);
        }
        v.append(server::stand_name(a.analyse_stand));
        return a.analyse ? v.append("/").append(a.analyse->bewertung) : v;
    }
};

void Wiedergaben::protokoll(PartieNr n, Werkstatt::Antwort antwort) {
    auto kopf = std::make_shared<Kopf>();
    if (!kopf_von(n, *kopf)) {
        antwort(Werkstatt::Ergebnis{nullptr, true, {}});
        return;
    }
    const std::string version = kopf->version();
    werkstatt_.liefere(
        Route::ApiProtokoll, "protokoll/" + std::to_string(n), version,
        [this, n, kopf](const Werkstatt::Los& los) {
            sammle(n, kopf, std::make_shared<Gesammelt>(), los);
        },
        std::move(antwort));
}

bool Wiedergaben::kopf_von(PartieNr n, Kopf& kopf) {
    if (const server::Partie* p = server_.verwaltung().partie(n)) {
        kopf.zustand = zustand_von(*p);
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            const server::Platz& pl = p->plaetze[static_cast<std::size_t>(f)];
            kopf.plaetze[static_cast<std::size_t>(f)] = {pl.name, !pl.ist_bot() || pl.verlassen ||
                                                                      !pl.adresse.empty()};
        }
        kopf.im_speicher = true;
        kopf.laenge = p->protokoll.size();
        kopf.kuerzungen = p->protokoll_kuerzungen.anzahl();
        if (p->spiel.beendet) {
            kopf.aufzeichnung.endstand = p->spiel;
            analyse_dazu(n, kopf, false);
        }
        return true;
    }
    server::Speicher* speicher = server_.speicher();
    if (!speicher) {
        return false;
    }
    std::string fehler;
    auto b = speicher->beendete_partie(n, fehler);
    if (!b) {
        if (!fehler.empty()) {
            server_.log("cannot read finished game " + std::to_string(n) + ": " + fehler);
        }
        return false;
    }
    kopf.zustand = "beendet";
    kopf.plaetze = b->plaetze;
    kopf.aufzeichnung.endstand = std::move(b->endstand);
    analyse_dazu(n, kopf, true);
    return true;
}

// Takes game n's log a slice per turn of the loop; once it is whole, the replay is built off the
// loop from it and the Kopf.
void Wiedergaben::sammle(PartieNr n, std::shared_ptr<Kopf> kopf,
                         std::shared_ptr<Gesammelt> gesammelt, Werkstatt::Los los) {
    std::string fehler;
    switch (naechstes_stueck(n, *kopf, *gesammelt, fehler)) {
    case Stueck::Fehler:
        server_.log("cannot read the log of game " + std::to_string(n) + ": " + fehler);
        // A log spoilt on file costs that game its boards, not its page: the seats and
        // placings are shown with the reason.
        los(
            [n, kopf = std::move(kopf), netz = server_.bewertungsnetz(),
             grund = "the log cannot be read: " + fehler] {
                server::Aufzeichnung a = kopf->aufzeichnung;
                a.unlesbar = grund;
                return baue(n, kopf->zustand, kopf->plaetze, std::move(a), *netz);
            },
            {});
        return;
    case Stueck::Fertig:
        los(
            [n, kopf = std::move(kopf), gesammelt = std::move(gesammelt),
             netz = server_.bewertungsnetz()] {
                server::Aufzeichnung a = kopf->aufzeichnung;
                a.protokoll.reserve(gesammelt->eintraege);
                for (Log& stueck : gesammelt->stuecke) {
                    std::move(stueck.begin(), stueck.end(), std::back_inserter(a.protokoll));
                }
                return baue(n, kopf->zustand, kopf->plaetze, std::move(a), *netz);
            },
            {});
        return;
    case Stueck::Weiter:
        break;
    }
    boost::asio::post(
        server_.io(), [this, anker = std::weak_ptr<int>(anker_), n, kopf, gesammelt, los] {
            if (anker.expired()) {
                return;
            }
            try {
                sammle(n, kopf, gesammelt, los);
            } catch (const std::exception& e) {
                los(nullptr, std::string("internal error reading the log: ") + e.what());
            } catch (...) {
                los(nullptr, "internal error reading the log");
            }
        });
}

// The next slice: copied from memory while the server holds the game, else read from the file
// (a finished game the server let go of meanwhile is there by then).
Wiedergaben::Stueck Wiedergaben::naechstes_stueck(PartieNr n, Kopf& kopf, Gesammelt& gesammelt,
                                                  std::string& fehler) {
    if (const server::Partie* p = kopf.im_speicher ? server_.verwaltung().partie(n) : nullptr) {
        // A collapse since the last slice moved entries already taken: start again from the
        // log as it is now.
        if (p->protokoll_kuerzungen.anzahl() != kopf.kuerzungen) {
            gesammelt = Gesammelt{};
            kopf.laenge = p->protokoll.size();
            kopf.kuerzungen = p->protokoll_kuerzungen.anzahl();
        }
        const std::size_t ende = std::min(kopf.laenge, p->protokoll.size());
        const std::size_t ab = std::min(gesammelt.eintraege, ende);
        const std::size_t bis = std::min(ende, ab + KOPIE_JE_RUNDE);
        const auto von = p->protokoll.begin();
        gesammelt.stuecke.emplace_back(von + static_cast<std::ptrdiff_t>(ab),
                                       von + static_cast<std::ptrdiff_t>(bis));
        gesammelt.eintraege = bis;
        return bis == ende ? Stueck::Fertig : Stueck::Weiter;
    }
    const std::size_t ab = gesammelt.eintraege;
    server::Speicher* speicher = server_.speicher();
    if (!speicher) {
        fehler = "the game is gone";
        return Stueck::Fehler;
    }
    auto stueck = speicher->protokoll_stueck(n, ab, LESEN_JE_RUNDE, fehler);
    if (!stueck) {
        return Stueck::Fehler;
    }
    const bool ganz = stueck->size() < LESEN_JE_RUNDE;
    gesammelt.eintraege += stueck->size();
    gesammelt.stuecke.push_back(std::move(*stueck));
    return ganz ? Stueck::Fertig : Stueck::Weiter;
}

// A finished game's analysis, when the file has it. Without it the page is told whether one is
// still to come, or never will: without a state file, with finished games not kept, for a game
// the file does not have as finished (its write failed; `auf_datei` says whether that is known
// already) and for one the server gave up on.
void Wiedergaben::analyse_dazu(PartieNr n, Kopf& kopf, bool auf_datei) {
    server::Speicher* speicher = server_.speicher();
    server::Aufzeichnung& a = kopf.aufzeichnung;
    a.analyse_stand = server::Analysestand::Keine;
    if (!speicher || server_.einstellungen().beendete_behalten_tage <= 0) {
        return;
    }
    std::string fehler;
    a.analyse = speicher->analyse(n, fehler);
    if (a.analyse) {
        a.analyse_stand = server::Analysestand::Fertig;
    } else if (!fehler.empty()) {
        server_.log("cannot read the analysis of game " + std::to_string(n) + ": " + fehler);
    } else if (!server_.analyse_aufgegeben(n) &&
               (auf_datei || speicher->beendete_partie(n, fehler))) {
        a.analyse_stand = server::Analysestand::Folgt;
    }
}

} // namespace zb::web

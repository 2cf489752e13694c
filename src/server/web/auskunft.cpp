// SPDX-License-Identifier: MIT
#include "server/web/auskunft.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <iterator>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "server/speicher/speicher.h"
#include "server/web/sicht.h"

namespace zb::web {

namespace {

using server::PartieNr;
using Uhr = std::chrono::steady_clock;

// Finished games on one page of /api/beendete and of a player's games.
constexpr std::size_t BEENDETE_JE_SEITE = 50;
// A log is taken for its replay this many entries per turn of the loop, copied from memory or
// read from the file, so that even a log of a hundred thousand entries holds a player's request
// for a millisecond or so at a time (a copy costs some 10 µs per thousand entries, a read from
// the file some 0.4 ms).
constexpr std::size_t KOPIE_JE_RUNDE = 16384;
constexpr std::size_t LESEN_JE_RUNDE = 2048;

} // namespace

// What a replay shows besides its log, read when the request comes: little, and from memory or
// a few rows of the file.
struct Auskunft::Kopf {
    std::string zustand;
    std::array<server::Ausgang::Sitz, ANZAHL_FARBEN> plaetze;
    std::optional<server::Spiel> endstand; // a finished game's last position
    std::string analyse_stand = "keine";
    std::optional<server::Analyse> analyse;
    bool im_speicher = false; // the server holds the game: its log is copied from memory
    std::size_t laenge = 0;   // the entries to copy: the log as long as it was when asked for
    // The log's collapses when it was asked for: a seat's comings and goings replace earlier
    // entries, so a log may change and keep its length.
    std::uint64_t kuerzungen = 0;
    // A running game's replay changes with every entry (and its seats with its state); a finished
    // one's only when its analysis arrives, or is made again by other weights.
    std::string version() const {
        return endstand ? "b" + analyse_stand + (analyse ? "/" + analyse->bewertung : "")
                        : "l" + std::to_string(laenge) + "k" + std::to_string(kuerzungen) + zustand;
    }
};

// The standings as the file keeps them: a few rows per name, however many games are on file.
void Auskunft::lies_wertungen() {
    server::Speicher* speicher = server_.speicher();
    if (!speicher) {
        wertungen_ = Wertungen::OhneDatei;
        return;
    }
    const auto anfang = Uhr::now();
    std::string fehler;
    auto alle = speicher->wertungen(fehler);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - anfang).count();
    if (!alle) {
        wertungen_ = Wertungen::Kaputt;
        log("cannot read the ratings of " + speicher->pfad() + ": " + fehler +
            "; the rating pages answer 503");
        return;
    }
    rangliste_.spieler.clear();
    for (auto& [name, stand] : *alle) {
        rangliste_.spieler.emplace(std::move(name), stand);
    }
    wertungen_ = Wertungen::Bereit;
    geaendert();
    log("ratings of " + std::to_string(rangliste_.spieler.size()) + " names read in " +
        std::to_string(ms) + " ms");
}

// Games that finished (or changed after their end): the file counted each in its first write as
// finished, so their names' standings are read again. Reading them again for a later change of
// the same game finds them as they were.
void Auskunft::trage_ein(const std::vector<PartieNr>& nummern) {
    server::Speicher* speicher = server_.speicher();
    if (wertungen_ != Wertungen::Bereit || !speicher) {
        return;
    }
    bool neu = false;
    for (PartieNr n : nummern) {
        std::string fehler;
        auto b = speicher->beendete_partie(n, fehler);
        if (!b) {
            if (!fehler.empty()) {
                log("cannot read finished game " + std::to_string(n) +
                    " for the ratings: " + fehler);
            }
            continue;
        }
        neu = true; // also a game not rated (one name in every seat) is a game more on file
        auto spiel = server::wertungsspiel(b->ausgang());
        if (!spiel) {
            continue;
        }
        for (const std::string& name : spiel->namen) {
            auto stand = speicher->wertung(name, fehler);
            if (stand) {
                rangliste_.spieler[name] = *stand;
            } else if (!fehler.empty()) {
                log("cannot read the rating of " + name + ": " + fehler);
                break;
            }
        }
    }
    if (neu) {
        geaendert();
    }
}

// Pruned games leave a player's list of games, rated or not.
void Auskunft::nimm_heraus(const std::vector<PartieNr>&) {
    geaendert();
}

void Auskunft::geaendert() {
    rangliste_fertig_.reset();
    ++version_;
}

Text Auskunft::rangliste_text() {
    if (!rangliste_fertig_) {
        rangliste_fertig_ = std::make_shared<const std::string>(rangliste_json(rangliste_));
        raenge_.clear();
        int rang = 0;
        for (const auto* e : rangliste_.rangfolge()) {
            raenge_.emplace(e->first, ++rang);
        }
    }
    return rangliste_fertig_;
}

// One player's page data: their standing and rank from the list, their thinned series and one
// page of their games from the file, all small however many games they played (a bot level has
// one in nearly every game); taken on the loop, the text made off it.
void Auskunft::spieler(const std::string& name, std::optional<server::BeendetVor> vor,
                       Werkstatt::Antwort antwort) {
    if (!kennt(name)) {
        antwort(Werkstatt::Ergebnis{nullptr, true, {}});
        return;
    }
    const std::string version = std::to_string(version_);
    std::string schluessel = "spieler/" + name;
    if (vor) {
        schluessel += "?" + std::to_string(vor->beendet_ms) + "-" + std::to_string(vor->nummer);
    }
    auto vorbereitung = [this, name, vor](const Werkstatt::Los& los) {
        auto it = rangliste_.spieler.find(name);
        server::Speicher* speicher = server_.speicher();
        if (it == rangliste_.spieler.end() || !speicher) {
            los(nullptr, {});
            return;
        }
        rangliste_text();
        Spielerseite seite;
        seite.name = name;
        seite.rang = raenge_[name];
        seite.stand = it->second;
        std::string fehler;
        auto verlauf = speicher->wertungsverlauf(name, fehler);
        auto spiele = verlauf ? speicher->beendete_von(name, BEENDETE_JE_SEITE + 1, vor, fehler)
                              : std::nullopt;
        if (!spiele) {
            los(nullptr, "cannot read the history of " + name + ": " + fehler);
            return;
        }
        seite.verlauf = std::move(*verlauf);
        seite.mehr = spiele->size() > BEENDETE_JE_SEITE;
        spiele->resize(std::min(spiele->size(), BEENDETE_JE_SEITE));
        seite.spiele = std::move(*spiele);
        los([seite = std::move(seite)] { return spieler_json(seite); }, {});
    };
    werkstatt_.liefere(Route::ApiSpieler, schluessel, version, vorbereitung, std::move(antwort));
}

std::optional<std::string> Auskunft::beendete_seite(std::optional<server::BeendetVor> vor) {
    server::Speicher* speicher = server_.speicher();
    if (!speicher) {
        return std::nullopt;
    }
    std::string fehler;
    auto spiele = speicher->beendete(BEENDETE_JE_SEITE + 1, vor, fehler);
    if (!spiele) {
        log("cannot read the finished games: " + fehler);
        return std::nullopt;
    }
    const bool mehr = spiele->size() > BEENDETE_JE_SEITE;
    spiele->resize(std::min(spiele->size(), BEENDETE_JE_SEITE));
    return beendete_json(*spiele, mehr);
}

// A game's log with its boards: a game the server holds from memory (running ones show their
// past), one it has let go of from the file. Nothing for a game unknown here.
void Auskunft::protokoll(PartieNr n, Werkstatt::Antwort antwort) {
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

bool Auskunft::kopf_von(PartieNr n, Kopf& kopf) {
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
            kopf.endstand = p->spiel;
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
            log("cannot read finished game " + std::to_string(n) + ": " + fehler);
        }
        return false;
    }
    kopf.zustand = "beendet";
    kopf.plaetze = b->plaetze;
    kopf.endstand = std::move(b->endstand);
    analyse_dazu(n, kopf, true);
    return true;
}

// Takes game n's log a slice per turn of the loop; once it is whole, the replay is built off the
// loop from it and the Kopf.
void Auskunft::sammle(PartieNr n, std::shared_ptr<Kopf> kopf, std::shared_ptr<Gesammelt> gesammelt,
                      Werkstatt::Los los) {
    std::string fehler;
    switch (naechstes_stueck(n, *kopf, *gesammelt, fehler)) {
    case Stueck::Fehler:
        log("cannot read the log of game " + std::to_string(n) + ": " + fehler);
        // A log spoilt on file costs that game its boards, not its page: the seats and
        // placings are shown with the reason.
        los(
            [n, kopf = std::move(kopf), netz = server_.bewertungsnetz(),
             grund = "the log cannot be read: " + fehler] {
                Verlauf v;
                v.nummer = n;
                v.zustand = kopf->zustand;
                v.plaetze = kopf->plaetze;
                v.endstand = kopf->endstand ? &*kopf->endstand : nullptr;
                v.unlesbar = grund;
                return protokoll_json(v, *netz);
            },
            {});
        return;
    case Stueck::Fertig:
        los(
            [n, kopf = std::move(kopf), gesammelt = std::move(gesammelt),
             netz = server_.bewertungsnetz()] {
                Log eintraege;
                eintraege.reserve(gesammelt->eintraege);
                for (Log& stueck : gesammelt->stuecke) {
                    std::move(stueck.begin(), stueck.end(), std::back_inserter(eintraege));
                }
                Verlauf v;
                v.nummer = n;
                v.zustand = kopf->zustand;
                v.plaetze = kopf->plaetze;
                v.protokoll = &eintraege;
                v.endstand = kopf->endstand ? &*kopf->endstand : nullptr;
                v.analyse_stand = kopf->analyse_stand;
                v.analyse = kopf->analyse ? &*kopf->analyse : nullptr;
                return protokoll_json(v, *netz);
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
Auskunft::Stueck Auskunft::naechstes_stueck(PartieNr n, Kopf& kopf, Gesammelt& gesammelt,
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
void Auskunft::analyse_dazu(PartieNr n, Kopf& kopf, bool auf_datei) {
    server::Speicher* speicher = server_.speicher();
    kopf.analyse_stand = "keine";
    if (!speicher || server_.einstellungen().beendete_behalten_tage <= 0) {
        return;
    }
    std::string fehler;
    kopf.analyse = speicher->analyse(n, fehler);
    if (kopf.analyse) {
        kopf.analyse_stand = "fertig";
    } else if (!fehler.empty()) {
        log("cannot read the analysis of game " + std::to_string(n) + ": " + fehler);
    } else if (!server_.analyse_aufgegeben(n) &&
               (auf_datei || speicher->beendete_partie(n, fehler))) {
        kopf.analyse_stand = "folgt";
    }
}

void Auskunft::log(const std::string& text) const {
    const std::string zeile = server::log_zeile(0, text);
    if (server_.einstellungen().log_ausgabe) {
        server_.einstellungen().log_ausgabe(zeile);
    } else {
        std::cerr << zeile << '\n' << std::flush;
    }
}

} // namespace zb::web

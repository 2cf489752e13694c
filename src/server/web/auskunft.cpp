// SPDX-License-Identifier: MIT
#include "server/web/auskunft.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>
#include <vector>

#include "server/speicher/speicher.h"
#include "server/web/sicht.h"

namespace zb::web {

namespace {

using server::PartieNr;
using Uhr = std::chrono::steady_clock;

// Finished games on one page of /api/beendete, and the games a player's page lists.
constexpr std::size_t BEENDETE_JE_SEITE = 50;
constexpr std::size_t LETZTE_SPIELE = 20;

} // namespace

// Every finished game on file, in the order they finished: the same games in the same order
// give the same ratings, so the list survives a restart without being kept anywhere.
void Auskunft::baue_wertungen() {
    server::Speicher* speicher = server_.speicher();
    if (!speicher) {
        wertungen_ = Wertungen::OhneDatei;
        return;
    }
    const auto anfang = Uhr::now();
    std::size_t spiele = 0;
    std::string fehler;
    const bool ok = speicher->alle_ausgaenge(
        [&](const server::Ausgang& a) {
            ++spiele;
            rangliste_.trage_ein(a);
        },
        fehler);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - anfang).count();
    if (!ok) {
        wertungen_ = Wertungen::Kaputt;
        log("cannot rate the finished games of " + speicher->pfad() + " (stopped after " +
            std::to_string(spiele) + " games, " + std::to_string(ms) + " ms): " + fehler +
            "; the rating pages answer 503");
        return;
    }
    wertungen_ = Wertungen::Bereit;
    geaendert();
    log("ratings from " + std::to_string(spiele) + " finished games in " + std::to_string(ms) +
        " ms");
}

// Games that finished (or went): once on file as finished, their placings enter the ratings.
// The games of one turn of the loop (several may finish in one turn of the game timer, with one
// end time) go in by end time and number; the list takes each game once, so a later change of
// the same game adds nothing.
void Auskunft::trage_ein(const std::vector<PartieNr>& nummern) {
    server::Speicher* speicher = server_.speicher();
    if (wertungen_ != Wertungen::Bereit || !speicher) {
        return;
    }
    std::vector<server::Ausgang> neu;
    for (PartieNr n : nummern) {
        if (rangliste_.gezaehlt(n)) {
            continue;
        }
        std::string fehler;
        if (auto b = speicher->beendete_partie(n, fehler)) {
            neu.push_back(b->ausgang());
        } else if (!fehler.empty()) {
            log("cannot read finished game " + std::to_string(n) + " for the ratings: " + fehler);
        }
    }
    std::sort(neu.begin(), neu.end(), [](const server::Ausgang& a, const server::Ausgang& b) {
        return std::pair(a.beendet_ms, a.nummer) < std::pair(b.beendet_ms, b.nummer);
    });
    for (const server::Ausgang& a : neu) {
        rangliste_.trage_ein(a);
    }
    // Also a game not rated (one name in every seat) is a finished game more on file.
    if (!neu.empty()) {
        geaendert();
    }
}

void Auskunft::nimm_heraus(const std::vector<PartieNr>& nummern) {
    if (wertungen_ != Wertungen::Bereit) {
        return;
    }
    const auto anfang = Uhr::now();
    const std::size_t weg = rangliste_.nimm_heraus(nummern);
    if (weg > 0) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - anfang).count();
        log("ratings without " + std::to_string(weg) +
            " pruned games: " + std::to_string(rangliste_.spiele()) + " games counted again in " +
            std::to_string(ms) + " ms");
    }
    // Pruned games leave a player's last games too, rated or not.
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

// One player's page data: their history from the list, and their last games read from the
// file by number (a bot level plays under no typed name, so its games are found this way too).
std::optional<std::string> Auskunft::spieler(const std::string& name) {
    auto it = rangliste_.spieler.find(name);
    if (it == rangliste_.spieler.end()) {
        return std::nullopt;
    }
    rangliste_text();
    const auto& verlauf = it->second.verlauf;
    std::vector<server::BeendetePartie> letzte;
    if (server::Speicher* speicher = server_.speicher()) {
        for (auto p = verlauf.rbegin(); p != verlauf.rend() && letzte.size() < LETZTE_SPIELE; ++p) {
            std::string fehler;
            if (auto b = speicher->beendete_partie(p->nummer, fehler)) {
                letzte.push_back(std::move(*b));
            } else if (!fehler.empty()) {
                log("cannot read finished game " + std::to_string(p->nummer) + ": " + fehler);
                break;
            }
        }
    }
    return spieler_json(name, raenge_[name], it->second, letzte);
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
std::optional<std::string> Auskunft::protokoll(PartieNr n) {
    const server::Partie* p = server_.verwaltung().partie(n);
    if (!p) {
        return protokoll_von_datei(n);
    }
    Verlauf v;
    v.nummer = n;
    std::optional<server::Analyse> analyse;
    std::string fehler;
    v.zustand = zustand_von(*p);
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const server::Platz& pl = p->plaetze[static_cast<std::size_t>(f)];
        v.plaetze[static_cast<std::size_t>(f)] = {pl.name, !pl.ist_bot() || pl.verlassen ||
                                                               !pl.adresse.empty()};
    }
    v.protokoll = &p->protokoll;
    if (p->spiel.beendet) {
        v.endstand = &p->spiel;
        analyse_dazu(v, analyse, false, fehler);
    }
    return protokoll_json(v);
}

std::optional<std::string> Auskunft::protokoll_von_datei(PartieNr n) {
    server::Speicher* speicher = server_.speicher();
    if (!speicher) {
        return std::nullopt;
    }
    std::string fehler;
    auto b = speicher->beendete_partie(n, fehler);
    if (!b) {
        if (!fehler.empty()) {
            log("cannot read finished game " + std::to_string(n) + ": " + fehler);
        }
        return std::nullopt;
    }
    auto log_auf_datei = speicher->protokoll(n, fehler);
    if (!log_auf_datei) {
        log("cannot read the log of game " + std::to_string(n) + ": " + fehler);
        return std::nullopt;
    }
    Verlauf v;
    v.nummer = n;
    v.zustand = "beendet";
    v.plaetze = b->plaetze;
    v.protokoll = &*log_auf_datei;
    v.endstand = &b->endstand;
    std::optional<server::Analyse> analyse;
    analyse_dazu(v, analyse, true, fehler);
    return protokoll_json(v);
}

// A finished game's analysis, when the file has it; `analyse` keeps it while `v` points to it.
// Without it the page is told whether one is still to come, or never will: without a state
// file, with finished games not kept, for a game the file does not have as finished (its write
// failed; `auf_datei` says whether that is known already) and for one the server gave up on.
void Auskunft::analyse_dazu(Verlauf& v, std::optional<server::Analyse>& analyse, bool auf_datei,
                            std::string& fehler) {
    server::Speicher* speicher = server_.speicher();
    v.analyse_stand = "keine";
    if (!speicher || server_.einstellungen().beendete_behalten_tage <= 0) {
        return;
    }
    analyse = speicher->analyse(v.nummer, fehler);
    if (analyse) {
        v.analyse_stand = "fertig";
        v.analyse = &*analyse;
    } else if (!fehler.empty()) {
        log("cannot read the analysis of game " + std::to_string(v.nummer) + ": " + fehler);
    } else if (!server_.analyse_aufgegeben(v.nummer) &&
               (auf_datei || speicher->beendete_partie(v.nummer, fehler))) {
        v.analyse_stand = "folgt";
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

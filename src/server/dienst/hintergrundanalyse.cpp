// SPDX-License-Identifier: MIT
#include "server/dienst/hintergrundanalyse.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "server/dienst/kern.h"
#include "server/speicher/speicher.h"
#include "server/spiel/bewertungsnetz.h"

namespace zb::server {

namespace {

// A finished game's analysis runs a few human moves per turn of the loop (half a millisecond
// each at most, measured), so that players' requests are served in between; the games waiting
// for theirs are looked for on file this many per turn (some 0.3 ms for a window of games, less
// for one of analyses), however many the file holds.
constexpr std::size_t ANALYSE_ZUEGE_JE_RUNDE = 4;
constexpr std::size_t ANALYSE_FENSTER = 256;

} // namespace

void Hintergrundanalyse::spaeter(PartieNr n) {
    if ((analyse_ && analyse_->first == n) ||
        std::find(zu_analysieren_.begin(), zu_analysieren_.end(), n) != zu_analysieren_.end()) {
        return;
    }
    zu_analysieren_.push_front(n);
    plane();
}

void Hintergrundanalyse::plane() {
    if (geplant_ || kern_.gestoppt || !kern_.speicher) {
        return;
    }
    geplant_ = true;
    boost::asio::post(kern_.io, [this, halt = kern_.shared_from_this()] {
        geplant_ = false;
        if (!kern_.gestoppt) {
            stueck();
        }
    });
}

// One step of the analyses: starting the next game's (reading and replaying its log) or a few
// moves of the one under way, and keeping it once done.
void Hintergrundanalyse::stueck() {
    try {
        if (!analyse_) {
            if (naechste()) {
                plane();
            }
            return;
        }
        if (analysiere_weiter(*kern_.bewertungsnetz, analyse_->second, ANALYSE_ZUEGE_JE_RUNDE)) {
            schliesse_ab();
        }
        plane();
    } catch (const std::exception& e) {
        if (analyse_) {
            nicht_analysierbar_.insert(analyse_->first);
        }
        analyse_.reset();
        kern_.log(0, std::string("internal error in an analysis: ") + e.what());
        plane();
    }
}

// Keeps the analysis just done in the file.
void Hintergrundanalyse::schliesse_ab() {
    auto& [n, lauf] = *analyse_;
    std::string fehler;
    if (!lauf.fehler.empty()) {
        nicht_analysierbar_.insert(n);
        kern_.log(n, "cannot analyse the finished game: its log does not replay: " + lauf.fehler);
    } else if (!kern_.speicher->schreibe_analyse(n, lauf.ergebnis, fehler)) {
        // A game gone from the file meanwhile needs none; any other failure is tried again at
        // the next start.
        nicht_analysierbar_.insert(n);
        kern_.log(n, "cannot keep the game's analysis: " + fehler);
    }
    if (lauf.fehler.empty() && lauf.ohne_wert > 0) {
        kern_.log(n, "analysis: " + std::to_string(lauf.ohne_wert) +
                         " moves not judged, the evaluation gave them no value");
    }
    analyse_.reset();
}

// Starts the next game's analysis, or looks for more on file; false when none is left.
bool Hintergrundanalyse::naechste() {
    if (zu_analysieren_.empty()) {
        return fuelle_nach();
    }
    Speicher& speicher = *kern_.speicher;
    std::string fehler;
    while (!zu_analysieren_.empty()) {
        const PartieNr n = zu_analysieren_.front();
        zu_analysieren_.pop_front();
        if (nicht_analysierbar_.contains(n)) {
            continue;
        }
        auto schon = speicher.analyse(n, fehler);
        if ((schon && schon->bewertung == kern_.bewertungsnetz->kennung) || !fehler.empty()) {
            fehler.clear();
            continue; // made before (a game written again after its end), or unreadable
        }
        auto protokoll = speicher.protokoll(n, fehler);
        if (!protokoll) {
            nicht_analysierbar_.insert(n);
            kern_.log(n, "cannot read the finished game's log: " + fehler);
            continue;
        }
        analyse_.emplace(n, beginne_analyse(*kern_.bewertungsnetz, std::move(*protokoll)));
        return true;
    }
    return true; // the queue ran dry: the passes over the file go on next turn
}

// With the queue empty, one window of the passes over the file: first the games finished before
// this run (or while it could not write) without an analysis, newest first; then those analysed
// by other weights, oldest first. Games finished during the run come through spaeter. False once
// both passes are through, or when the file cannot say.
bool Hintergrundanalyse::fuelle_nach() {
    if (!ohne_durch_) {
        std::string fehler;
        auto ohne = kern_.speicher->ohne_analyse(ohne_vor_, ANALYSE_FENSTER, fehler);
        if (!ohne) {
            kern_.log(0, "cannot read the games to analyse from " + kern_.speicher->pfad() + ": " +
                             fehler);
            return false;
        }
        for (PartieNr n : ohne->nummern) {
            if (!nicht_analysierbar_.contains(n)) {
                zu_analysieren_.push_back(n);
            }
        }
        ohne_vor_ = ohne->weiter;
        ohne_durch_ = !ohne->weiter;
        return true;
    }
    return nimm_veraltete();
}

// The next window of analyses, oldest first, for those made by other weights than the loaded
// ones. Their replays show the old analysis meanwhile: they are not waiting for a first one.
bool Hintergrundanalyse::nimm_veraltete() {
    if (veraltete_durch_) {
        melde_veraltete();
        return false;
    }
    std::string fehler;
    auto alt = kern_.speicher->veraltete_analysen(kern_.bewertungsnetz->kennung, veraltet_nach_,
                                                  ANALYSE_FENSTER, fehler);
    if (!alt) {
        kern_.log(0, "cannot read the analyses to make again from " + kern_.speicher->pfad() +
                         ": " + fehler);
        return false;
    }
    if (veraltete_ == 0 && !alt->nummern.empty()) {
        kern_.log(0, "finished games analysed by other weights are analysed again with " +
                         kern_.bewertungsnetz->kennung + ", oldest first");
    }
    veraltete_durch_ = !alt->weiter;
    veraltet_nach_ = alt->weiter.value_or(veraltet_nach_);
    veraltete_ += alt->nummern.size();
    zu_analysieren_.insert(zu_analysieren_.end(), alt->nummern.begin(), alt->nummern.end());
    return true;
}

// Says once that the pass is through; called with the queue empty, so its last game is done.
void Hintergrundanalyse::melde_veraltete() {
    if (veraltete_ > 0) {
        kern_.log(0, "the pass over " + std::to_string(veraltete_) +
                         " finished games analysed by other weights is done");
        veraltete_ = 0;
    }
}

} // namespace zb::server

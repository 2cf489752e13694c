// SPDX-License-Identifier: MIT
#include "server/web/auskunft.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "server/speicher/speicher.h"

namespace zb::web {

namespace {

using server::PartieNr;
using Uhr = std::chrono::steady_clock;

// Finished games on one page of /api/beendete and of a player's games.
constexpr std::size_t BEENDETE_JE_SEITE = 50;

} // namespace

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
        server_.log("cannot read the ratings of " + speicher->pfad() + ": " + fehler +
                    "; the rating pages answer 503");
        return;
    }
    rangliste_.spieler.clear();
    for (auto& [name, stand] : *alle) {
        rangliste_.spieler.emplace(std::move(name), stand);
    }
    wertungen_ = Wertungen::Bereit;
    geaendert();
    server_.log("ratings of " + std::to_string(rangliste_.spieler.size()) + " names read in " +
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
                server_.log("cannot read finished game " + std::to_string(n) +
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
                server_.log("cannot read the rating of " + name + ": " + fehler);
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
        schluessel.append("?").append(std::to_string(vor->beendet_ms));
        schluessel.append("-").append(std::to_string(vor->nummer));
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
        server_.log("cannot read the finished games: " + fehler);
        return std::nullopt;
    }
    const bool mehr = spiele->size() > BEENDETE_JE_SEITE;
    spiele->resize(std::min(spiele->size(), BEENDETE_JE_SEITE));
    return beendete_json(*spiele, mehr);
}

} // namespace zb::web

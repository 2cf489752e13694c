// SPDX-License-Identifier: MIT
// Ratings from placings: the Bayesian approximation of Weng and Lin ("A Bayesian Approximation
// Method for Online Ranking", JMLR 12, 2011) with the Plackett-Luce model. Each player's skill is
// a normal belief (mu, sigma); a game's placings move every belief at once. Pure arithmetic:
// ratings are derived data, recomputed from the games on file in their order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

struct Wertung {
    double mu = 25.0;
    double sigma = 25.0 / 3.0;
    // What a list ranks by: a skill the player has with high confidence.
    double konservativ() const { return mu - 3.0 * sigma; }
};

struct WertungsParameter {
    double beta = 25.0 / 6.0; // the spread of one game's performance around the skill
    double kappa = 0.0001;    // the least a variance keeps of itself per game
};

// The beliefs after one game of these entrants; `plaetze[i]` is entrant i's place (1 first;
// equal places tie). Both lists have the same length, two entries or more.
std::vector<Wertung> plackett_luce(const std::vector<Wertung>& vorher,
                                   const std::vector<int>& plaetze, WertungsParameter p = {});

// The name a seat is rated under: the typed name of a human (who keeps the result of a seat a
// bot played on after they left), or the bot level ("Bot (leicht)", "Bot (normal)",
// "Bot (stark)") for a seat only bots played.
std::string wertungs_name(const Ausgang::Sitz& sitz, const std::string& bot_stufe);

// A rating list by name, fed game after game. A name that holds several seats of one game (a bot
// level filling three seats) enters at each of them with its rating, and its own rating moves
// by the mean of those seats' updates.
//
// Ratings depend on the order of the games, so the list keeps the games it was fed from their
// outcomes in one order, by end time and then number, whatever order they came in: the same
// games always give the same list, live or rebuilt from the file after a restart.
struct Rangliste {
    // A player's rating after one of their games.
    struct Punkt {
        PartieNr nummer = 0;
        std::int64_t beendet_ms = 0;
        int platz = 0; // the best place the name took in that game
        double mu = 0.0;
        double sigma = 0.0;
    };
    struct Eintrag {
        Wertung wertung;
        int spiele = 0;
        std::vector<Punkt> verlauf; // one per rated game, oldest first
    };
    std::map<std::string, Eintrag> spieler;
    WertungsParameter parameter;

    // One game of these names and places, after all others. Kept for no later recount (see
    // below): for a look at the arithmetic alone.
    void trage_ein(const std::vector<std::string>& namen, const std::vector<int>& plaetze);
    // One finished game from its outcome, in its place by (end time, number); false (and
    // nothing changed) when it was entered before or has fewer than two names to rate. A game
    // that comes last, as games finishing live do, is added in a few microseconds; one that
    // belongs before others has all of them counted again.
    bool trage_ein(const Ausgang& ausgang);
    // Takes these games out (games pruned from the file) and counts the rest again; names left
    // without a game leave the list. The number of games taken out.
    std::size_t nimm_heraus(const std::vector<PartieNr>& nummern);
    bool gezaehlt(PartieNr nummer) const { return nummern_.contains(nummer); }
    // Games entered through their outcome.
    std::size_t spiele() const { return gewertet_.size(); }
    // The names by conservative rating, best first (equal ones by name).
    std::vector<const std::map<std::string, Eintrag>::value_type*> rangfolge() const;

  private:
    // A game as entered: its seats as the list's entries (map nodes stay where they are while
    // others come and go) and their places.
    struct Gewertet {
        PartieNr nummer = 0;
        std::int64_t beendet_ms = 0;
        std::array<Eintrag*, ANZAHL_FARBEN> sitze{};
        std::array<int, ANZAHL_FARBEN> plaetze{};
    };
    void zaehle(const Gewertet& g);
    void zaehle_neu();

    std::vector<Gewertet> gewertet_; // by (end time, number)
    std::unordered_set<PartieNr> nummern_;
};

} // namespace zb::server

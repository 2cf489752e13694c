// SPDX-License-Identifier: MIT
// Ratings from placings: the Bayesian approximation of Weng and Lin ("A Bayesian Approximation
// Method for Online Ranking", JMLR 12, 2011) with the Plackett-Luce model. Each player's skill is
// a normal belief (mu, sigma); a game's placings move every belief at once. Pure arithmetic:
// the state file keeps the running ratings and the order it counted its games in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

struct Wertung {
    double mu = 25.0;
    double sigma = 25.0 / 3.0;
    // What a list ranks by: a skill the player has with high confidence.
    double konservativ() const { return mu - 3.0 * sigma; }
    friend bool operator==(const Wertung&, const Wertung&) = default;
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

// A name's standing in the ratings: its belief, the games rated, how often it took each place
// (its best seat of a game), and the last game counted.
struct Spielerwertung {
    Wertung wertung;
    int spiele = 0;
    std::array<int, ANZAHL_FARBEN> plaetze{}; // index 0: first places
    PartieNr letzte = 0;
    friend bool operator==(const Spielerwertung&, const Spielerwertung&) = default;
};

// What one finished game gives the ratings: the name each seat is rated under and each seat's
// place (1 first; a colour missing from the order shares the place after the last one given).
// Nothing when one name holds every seat: nobody to be rated against.
struct Wertungsspiel {
    PartieNr nummer = 0;
    std::array<std::string, ANZAHL_FARBEN> namen;
    std::array<int, ANZAHL_FARBEN> plaetze{};
};
std::optional<Wertungsspiel> wertungsspiel(const Ausgang& ausgang);

// Moves the standings of one game's names: `sitze[f]` is the standing of seat f's name, the same
// one at every seat a name holds. A name on several seats (a bot level filling three) enters at
// each with its rating and moves by the mean of those seats' updates, counting one game at its
// best place. Calls `danach(standing, best place)` once for each name, after its move.
void werte(const Wertungsspiel& spiel, const std::array<Spielerwertung*, ANZAHL_FARBEN>& sitze,
           WertungsParameter parameter,
           const std::function<void(const Spielerwertung&, int)>& danach = {});

// A rating list by name, fed game after game in the order given: ratings depend on the order,
// and the state file keeps the order it counted its games in.
struct Rangliste {
    std::map<std::string, Spielerwertung> spieler;
    WertungsParameter parameter;

    // One game of these names and places: the arithmetic alone.
    void trage_ein(const std::vector<std::string>& namen, const std::vector<int>& plaetze);
    // One finished game; false (and nothing changed) when it has nobody to rate.
    bool trage_ein(const Ausgang& ausgang);
    // The names by conservative rating, best first (equal ones by name).
    std::vector<const std::map<std::string, Spielerwertung>::value_type*> rangfolge() const;
};

} // namespace zb::server

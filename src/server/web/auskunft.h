// SPDX-License-Identifier: MIT
// What the web side answers from the ratings and the finished games on file: the rating list,
// a player's page and the pages of finished games. The standings are read from the file at the
// start, and a name's again whenever a game of it is written finished (the file counts the game
// in that write). A player's page is the costly one: gathered here, built once per version in
// the Werkstatt. A game's replay has a home of its own (wiedergaben.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/dienst/server.h"
#include "server/spiel/wertung.h"
#include "server/web/archiv.h"
#include "server/web/stand.h"
#include "server/web/werkstatt.h"

namespace zb::web {

class Auskunft {
  public:
    // Without a state file there is nothing to rate; when the file could not be read whole,
    // the rating routes answer 503 rather than show a list missing games.
    enum class Wertungen { OhneDatei, Bereit, Kaputt };

    Auskunft(server::Server& server, Werkstatt& werkstatt)
        : server_(server), werkstatt_(werkstatt) {}

    void lies_wertungen();
    // Games just changed: the standings of the names of those now on file as finished are read
    // again.
    void trage_ein(const std::vector<server::PartieNr>& nummern);
    // Games taken off the file leave the players' lists of games (the ratings keep what they
    // gave).
    void nimm_heraus(const std::vector<server::PartieNr>& nummern);
    // Goes up with every change of the ratings and of the finished games on file (a game
    // finished or pruned): an answer built from them holds while it stays the same.
    std::uint64_t version() const { return version_; }
    Wertungen wertungen() const { return wertungen_; }
    bool kennt(const std::string& name) const { return rangliste_.spieler.contains(name); }

    Text rangliste_text();
    std::optional<std::string> beendete_seite(std::optional<server::BeendetVor> vor);
    // A player's page data with the page of their games before `vor` (the newest without): to
    // `antwort` on the loop, at once when made before for the same version, else once built
    // (404 for a name unknown).
    void spieler(const std::string& name, std::optional<server::BeendetVor> vor,
                 Werkstatt::Antwort antwort);

  private:
    void geaendert();

    server::Server& server_;
    Werkstatt& werkstatt_;
    Wertungen wertungen_ = Wertungen::OhneDatei;
    server::Rangliste rangliste_; // the standings as on file
    // The list as JSON and each name's rank, made on the first request after a change.
    Text rangliste_fertig_;
    std::unordered_map<std::string, int> raenge_;
    std::uint64_t version_ = 0;
};

} // namespace zb::web

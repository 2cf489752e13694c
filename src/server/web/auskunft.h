// SPDX-License-Identifier: MIT
// What the web side answers from the record of games: the ratings, a player's page, the
// finished games on file and a game's log with its boards. The ratings are derived from the
// finished games on file at the start, then fed each game as it finishes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/dienst/server.h"
#include "server/spiel/wertung.h"
#include "server/web/archiv.h"
#include "server/web/stand.h"

namespace zb::web {

class Auskunft {
  public:
    // Without a state file there is nothing to rate; when the file could not be read whole,
    // the rating routes answer 503 rather than show a list missing games.
    enum class Wertungen { OhneDatei, Bereit, Kaputt };

    explicit Auskunft(server::Server& server) : server_(server) {}

    void baue_wertungen();
    // Games just changed: those now on file as finished enter the ratings, in the order of
    // their end and number (the order a rebuild after a restart takes them in).
    void trage_ein(const std::vector<server::PartieNr>& nummern);
    // Games taken off the file leave the ratings at once, not only at the next start.
    void nimm_heraus(const std::vector<server::PartieNr>& nummern);
    // Goes up with every change of the ratings and of the finished games on file (a game
    // finished or pruned): an answer built from them holds while it stays the same.
    std::uint64_t version() const { return version_; }
    Wertungen wertungen() const { return wertungen_; }
    bool kennt(const std::string& name) const { return rangliste_.spieler.contains(name); }

    Text rangliste_text();
    std::optional<std::string> spieler(const std::string& name);
    std::optional<std::string> beendete_seite(std::optional<server::BeendetVor> vor);
    std::optional<std::string> protokoll(server::PartieNr n);

  private:
    std::optional<std::string> protokoll_von_datei(server::PartieNr n);
    void analyse_dazu(Verlauf& v, std::optional<server::Analyse>& analyse, bool auf_datei,
                      std::string& fehler);
    void log(const std::string& text) const;
    void geaendert();

    server::Server& server_;
    Wertungen wertungen_ = Wertungen::OhneDatei;
    server::Rangliste rangliste_;
    // The list as JSON and each name's rank, made on the first request after a change.
    Text rangliste_fertig_;
    std::unordered_map<std::string, int> raenge_;
    std::uint64_t version_ = 0;
};

} // namespace zb::web

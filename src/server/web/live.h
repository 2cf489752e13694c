// SPDX-License-Identifier: MIT
// The live streams (Server-Sent Events): who reads which game or the list, what the readers of
// each watched game saw last, and the updates still to write, a few readers per turn of the
// loop so that a move watched by many never holds up a player.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "server/dienst/server.h"
#include "server/web/spielliste.h"
#include "server/web/stand.h"
#include "server/web/web.h"

namespace zb::web {

class Sitzung;

class Live : public std::enable_shared_from_this<Live> {
  public:
    // The open connections by id: the readers are filed by id, and one that has gone is no
    // longer found here.
    using Sitzungen = std::unordered_map<std::uint64_t, std::shared_ptr<Sitzung>>;

    // `liste_bytes`: about how large the list's event may grow (see Spielliste).
    Live(server::Server& server, const Sitzungen& sitzungen, WebZahlen& zahlen,
         std::chrono::milliseconds puls, std::size_t liste_bytes);

    void starte() { plane_puls(); }
    // Nothing is sent any more; what was still to write is dropped.
    void stoppe();

    // Connection `id` reads game `nummer` (0: the list) from now on; `gesehen` is the last event
    // id it saw. Gives the update to send it at once, or nothing when it has seen the latest.
    Text tritt_ein(std::uint64_t id, server::PartieNr nummer, std::string_view gesehen);
    void geht(std::uint64_t id, server::PartieNr nummer);

    // Every change: the list is due for its next round, and each watched game's readers get the
    // new state (unless only what they do not see, the chat, changed). A finished game's last
    // state is kept for a while after the server lets it go.
    void geaendert(const std::vector<server::PartieNr>& nummern);
    // Drops the readers of game `n`, when passing on its change failed: they come back by
    // themselves and get its state at once, rather than wait for a change they may have missed.
    void lass_gehen(server::PartieNr n);

    std::optional<Stand> stand_von(server::PartieNr n);
    Text liste() { return spielliste_.text(); }

  private:
    void melde(server::PartieNr n);
    void plane_liste();
    void liste_senden();
    void plane_puls();
    void sende(std::vector<std::uint64_t> an, Text daten, bool liste = false);
    void sende_weiter();
    std::string naechste_id() { return lauf_ + "-" + std::to_string(++ereignis_nummer_); }

    server::Server& server_;
    const Sitzungen& sitzungen_;
    WebZahlen& zahlen_;
    std::chrono::milliseconds puls_;
    boost::asio::steady_timer listen_timer_;
    boost::asio::steady_timer puls_timer_;
    bool gestoppt_ = false;
    Spielliste spielliste_;
    // Live readers: of each game, and of the list.
    std::unordered_map<server::PartieNr, std::unordered_set<std::uint64_t>> zuschauer_;
    std::unordered_set<std::uint64_t> listen_leser_;
    // What the readers of each watched game saw last.
    std::unordered_map<server::PartieNr, Stand> staende_;
    bool liste_geplant_ = false;
    Text gesendete_liste_; // the last list the live readers got
    // Event ids are this run's start time and a count, so that a reader coming back after a
    // restart of the server never takes an old id for a current one.
    std::string lauf_;
    std::uint64_t ereignis_nummer_ = 0;
    // Updates still to write: to whom, what, and how far along.
    struct Sendung {
        std::vector<std::uint64_t> an;
        Text daten;
        bool liste = false; // a list of games, which a newer one makes needless
        std::size_t weiter = 0;
    };
    std::deque<Sendung> sendungen_;
    bool sende_geplant_ = false;
};

} // namespace zb::web

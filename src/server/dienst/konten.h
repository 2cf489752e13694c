// SPDX-License-Identifier: MIT
// The game server's books, kept per network and in total: how often a refusal of a network's
// connection is logged, how many event lines a network may cause, and the replies owed to all
// connections against the server's budget. Plain counting: no sockets, no timers. Internal to
// the game server.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

// Refused connections and failed accepts are logged at most this often per address (or, for
// failed accepts and the server's own limit, at all), so a flood cannot fill the log.
inline constexpr auto LOG_ABSTAND = std::chrono::minutes(1);
// Remembered addresses for the rate limit above; beyond this, entries older than the limit go.
// The event log's per-network limit remembers as many networks and shares one limit beyond.
inline constexpr std::size_t MAX_GEMERKTE_ADRESSEN = 4096;

// A log line that repeats only once a minute: how many were left out since, if any.
struct SeltenesLog {
    using Uhr = std::chrono::steady_clock;

    std::optional<Uhr::time_point> zuletzt;
    std::size_t ausgelassen = 0;

    // True when the line is due now; `zusatz` then says how many were left out meanwhile.
    bool faellig(Uhr::time_point jetzt, std::string& zusatz);
};

// The rate limit of the refusal lines, one for each network.
class Abweisungslog {
  public:
    SeltenesLog& fuer(const std::string& netz);

  private:
    std::unordered_map<std::string, SeltenesLog> abgewiesen_; // refusals logged, by network
    SeltenesLog andere_; // refusals of addresses beyond those remembered
    SeltenesLog::Uhr::time_point naechstes_aufraeumen_; // of the remembered addresses
};

// The event log's lines of each network within the current minute.
class Logkonten {
  public:
    explicit Logkonten(std::size_t zeilen_pro_netz) : zeilen_pro_netz_(zeilen_pro_netz) {}

    // Whether one more line of this network may go to the log this minute.
    bool erlaubt(const std::string& netz);
    // The end of the minute: a line for each network with lines held back; then every network
    // starts the next minute afresh.
    std::vector<std::string> schliesse_minute();

  private:
    struct Konto {
        std::size_t zeilen = 0;      // written
        std::size_t ausgelassen = 0; // held back, summed up at the end of the minute
    };

    std::size_t zeilen_pro_netz_;
    std::unordered_map<std::string, Konto> konten_;
    Konto andere_; // networks beyond those remembered share one account
};

// Replies owed and not yet written, in bytes: in all, and by connection (those owing a share
// of the budget or more, see schulde), the largest last.
class Ausgangsbudget {
  public:
    Ausgangsbudget(std::size_t budget, std::size_t max_verbindungen);

    // A connection's debt moves from `vorher` to `nachher`, and the total with it.
    void schulde(VerbindungsId id, std::size_t vorher, std::size_t nachher);
    // The same for books over texts that several connections may owe at once (see
    // GeteilteTexte): the connection ranks by all it owes, but the total grows by `dazu` and
    // shrinks by `weg` alone, what the change adds to or takes from the texts owed by anyone.
    void schulde_geteilt(VerbindungsId id, std::size_t vorher, std::size_t nachher,
                         std::size_t dazu, std::size_t weg);
    std::size_t gesamt() const { return gesamt_; }
    std::size_t budget() const { return budget_; }
    // The connection that owes most, with its bytes, while all owed pass the budget and the
    // largest debt alone: texts one connection owes are made already, and dropping it would
    // only have the next reader ask for them again.
    // `ausser` is spared: a debtor whose request has only just been booked and may yet read.
    std::optional<std::pair<std::size_t, VerbindungsId>>
    zu_viel(std::optional<VerbindungsId> ausser = std::nullopt) const;
    // Takes a debtor off the books (once: a second call for the same debt does nothing).
    void streiche(std::size_t bytes, VerbindungsId id);

  private:
    void rang(VerbindungsId id, std::size_t vorher, std::size_t nachher);

    std::size_t budget_;
    std::size_t anteil_;
    std::size_t gesamt_ = 0;
    std::set<std::pair<std::size_t, VerbindungsId>> schuldner_;
};

// Texts that several connections may owe at once (a page made once for many readers, a live
// update): how many owe each, so that its bytes count once in a total while any of them owes it.
// A text is known by its address, which cannot be reused while a debtor still holds it.
class GeteilteTexte {
  public:
    // One more connection owes `text`: the bytes this adds to the total (its size for the first
    // debtor, else nothing).
    std::size_t nimm(const std::string& text);
    // One connection has paid `text` (written or dropped): the bytes this takes from the total
    // (its size once the last debtor has paid, else nothing).
    std::size_t gib(const std::string& text);
    bool leer() const { return schuldner_.empty(); }

  private:
    std::unordered_map<const std::string*, std::size_t> schuldner_;
};

} // namespace zb::server

// SPDX-License-Identifier: MIT
// The game server's core, which Server holds and its parts share: the loop, the settings, the
// clock, the evaluation's network, the games, the state file, the figures and the log; the listener
// with its limits, the open connections and the budget of what they are owed, and the game timer.
// The parts that wait on the loop (the state file's writes, the analyses, the housekeeping timers)
// keep the core alive through shared_from_this() while a handler of theirs waits; a connection
// holds on to it only while open, and stoppe() closes them all. Internal to the game server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/dienst/hintergrundanalyse.h"
#include "server/dienst/konten.h"
#include "server/dienst/server.h"
#include "server/dienst/sicherung.h"
#include "server/dienst/zeitgeber.h"
#include "server/dienst/zugang.h"

namespace zb::server {

class Verbindung;

// Milliseconds since the epoch, by the wall clock.
std::int64_t wanduhr_ms();

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    using Uhr = std::chrono::steady_clock;
    using tcp = boost::asio::ip::tcp;

    Impl(boost::asio::io_context& io, Einstellungen e, std::shared_ptr<const Netz> netz);

    // One event for the log. `netz` is the network of the peer that caused it; its lines
    // beyond the per-minute limit are held back and summed up.
    void log(PartieNr partie, const std::string& text, const std::string& netz = {});
    void schreibe_log(const std::string& zeile) const;
    std::string netz(const std::string& adresse) const;
    std::int64_t jetzt() const;

    void annehmen();
    void nimm_an(tcp::socket socket);
    Aufnahme nimm_websocket(tcp::socket& socket, const WsAnfrage& anfrage);
    Aufnahme lass_herein(const std::string& adresse, const std::string& von);
    void fuege_hinzu(const std::shared_ptr<Verbindung>& v, tcp::socket& socket);
    void melde_abweisung(const std::string& adresse, const std::string& grund,
                         SeltenesLog& gemeldet);
    void ende_verbindung(VerbindungsId id, const std::string& netz);
    void schulde(VerbindungsId id, std::size_t vorher, std::size_t nachher) {
        budget.schulde(id, vorher, nachher);
    }
    void halte_budget();
    bool log_erlaubt(const std::string& netz);
    void log_minute();
    void plane_takt();
    void takt();
    void sichere() { sicherung.sichere(); }
    void plane_leerlauf() { zeitgeber.plane_leerlauf(); }
    void zaehle(Anfrageart a) { messwerte.zaehle(a); }
    void zaehle(Abweisungsgrund g) { messwerte.zaehle(g); }
    void stoppe();

    boost::asio::io_context& io;
    Einstellungen einstellungen;
    tcp::acceptor acceptor;
    boost::asio::steady_timer annahme_pause; // after a failed accept
    boost::asio::steady_timer takt_timer;
    boost::asio::steady_timer log_timer; // sums up the held-back log lines once a minute
    std::optional<std::int64_t> geplant; // the deadline takt_timer waits for
    Uhr::time_point beginn;
    // The network the bots and the analyses judge by, read at start; held here for as long as
    // the core lives, which outlasts the manager and every analysis below.
    std::shared_ptr<const Netz> bewertungsnetz;
    Verwaltung verwaltung;
    std::unique_ptr<Speicher> speicher; // none when games live in memory only
    Messwerte messwerte;
    std::function<void(const std::vector<PartieNr>&)> beobachter; // see Server::bei_aenderung
    std::function<void(const std::vector<PartieNr>&)> raeumung_beobachter; // Server::bei_raeumung
    Sicherung sicherung;
    Hintergrundanalyse analysen;
    Zeitgeber zeitgeber;
    std::unordered_map<VerbindungsId, std::shared_ptr<Verbindung>> verbindungen;
    Zugang zugang;
    Ausgangsbudget budget;
    Abweisungslog abgewiesen;
    Logkonten logkonten;
    bool log_timer_laeuft = false;
    SeltenesLog voll_gemeldet;    // the server's own limit
    SeltenesLog annahme_gemeldet; // failed accepts
    VerbindungsId naechste_id = 1;
    bool gestoppt = false;
};

} // namespace zb::server

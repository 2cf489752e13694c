// SPDX-License-Identifier: MIT
// The web side's parts wired together: the listener and its admission, the open connections,
// the live streams, the answers from the record and the replays, and the builder and store of
// the costly ones. The connections and the routes reach the rest through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/dienst/konten.h"
#include "server/dienst/server.h"
#include "server/dienst/zugang.h"
#include "server/web/aufwand.h"
#include "server/web/auskunft.h"
#include "server/web/live.h"
#include "server/web/schuldbuch.h"
#include "server/web/web.h"
#include "server/web/werkstatt.h"
#include "server/web/wiedergaben.h"

namespace zb::web {

struct Web::Impl : std::enable_shared_from_this<Web::Impl> {
    Impl(server::Server& s, WebEinstellungen e);

    bool lausche(std::string& fehler);
    void annehmen();
    void nimm_an(boost::asio::ip::tcp::socket socket);
    void ende(std::uint64_t id, const std::string& netz);
    void geaendert(const std::vector<server::PartieNr>& nummern);
    void stoppe();
    // A fault the web side caught and went on after: counted, and logged at most once a minute
    // (with how many were left out), so that a fault on every request cannot flood the log.
    void stoerung(const std::string& text);
    void zaehle(Abweisung a) { ++zahlen.abgewiesen[static_cast<std::size_t>(a)]; }
    void zaehle(Route r) { ++zahlen.anfragen[static_cast<std::size_t>(r)]; }
    // Connection `id` of `netz` owes `text` from now on; whoever owes most goes while a budget
    // is passed, which may be `id` itself.
    void schulde(std::uint64_t id, const std::string& netz, const Text& text);
    void teilweise(std::uint64_t id, std::size_t bytes) { schuldbuch.teilweise(id, bytes); }
    void bezahlt(std::uint64_t id, const Text& text, std::size_t schon = 0);
    void halte_budget(const std::string& netz, std::uint64_t ausser);

    server::Server& server;
    WebEinstellungen einstellungen;
    std::vector<std::string> namen; // what a request's Host may name (see rechnername.h)
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer annahme_pause; // after a failed accept
    WebZahlen zahlen;
    bool gestoppt = false;
    server::Zugang zugang;
    server::Zugang live_zugang; // the live streams, counted apart from the connections
    Schuldbuch schuldbuch;
    std::uint64_t naechste_sitzung = 1;
    Live::Sitzungen sitzungen;
    Aufwandsgrenze aufwand;
    Werkstatt werkstatt;
    server::SeltenesLog stoerungs_log;
    Auskunft auskunft;
    Wiedergaben wiedergaben;
    std::shared_ptr<Live> live;
};

} // namespace zb::web

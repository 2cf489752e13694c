// SPDX-License-Identifier: MIT
// One HTTP connection of the web side: it reads a request head within the limits (see
// anfragekopf.h), has it answered (see routen.h) under the heads of antwortkopf.h, and may turn
// into a live stream that is written the updates it is sent until it stops reading or goes, or
// hand its socket over to the game server as a player's WebSocket. What it owes meanwhile is
// booked in schulden.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/web/anfragekopf.h"
#include "server/web/schulden.h"
#include "server/web/stand.h"
#include "server/web/web.h"

namespace zb::web {

class Sitzung : public std::enable_shared_from_this<Sitzung> {
  public:
    using Anfrage = boost::beast::http::request<boost::beast::http::empty_body>;

    Sitzung(Web::Impl& web, std::uint64_t id, boost::asio::ip::tcp::socket socket,
            std::string netz);

    void start() { lies(); }
    // Closes at once (the whole web side stops, or the answer is done).
    void schliesse();
    // Drops the connection with everything it still owes, the kernel's queue too (a reset, not
    // a goodbye): for a reader that does not read.
    void verwirf();
    // One live update; a reader that owes too much is dropped instead. A newer list of games
    // (`liste`) takes the place of one that still waits to be written.
    void sende(const Text& daten, bool liste = false);

    // The answer to the request just read. A body made once may go to many readers: it is
    // shared, never copied per connection (a HEAD request gets its length alone). With
    // `spaeter` above 0 the client is told when to try again (Retry-After).
    void antworte(boost::beast::http::status status, std::string_view typ, Text koerper,
                  std::string_view cache = "no-store", std::chrono::seconds spaeter = {});
    void antworte(boost::beast::http::status status, std::string_view typ, std::string koerper,
                  std::string_view cache = "no-store", std::chrono::seconds spaeter = {}) {
        antworte(status, typ, std::make_shared<const std::string>(std::move(koerper)), cache,
                 spaeter);
    }
    void antworte_fehlt();
    // A refusal or a failure in plain text; the connection ends after it.
    void antworte_fehler(boost::beast::http::status status,
                         std::chrono::seconds spaeter = std::chrono::seconds(0));
    // 429: the peer's network asked for too much; it may ask again after `warte`.
    void antworte_zu_viele(std::chrono::seconds warte);
    // Past a cap of the whole server (`server_voll`) or of the peer's network on what holds a
    // connection open (a live stream, a player): 503 or 429, and when to come back. A page of
    // ours tries again by itself.
    void antworte_voll(bool server_voll);
    // Turns this connection into a live stream of one game (nummer > 0) or of the list (0), once
    // let in at the caps (see routen.cpp): it is written `kopf` and then every update it is sent,
    // for as long as the page stays open, and reads only to see when the reader has gone.
    void werde_live(server::PartieNr nummer, std::string kopf);
    // A live stream's head alone, for HEAD; the connection ends after it.
    void nur_kopf(std::string kopf);
    // Hands the socket to the game server as a player's WebSocket (see spielzugang.h): on Ja
    // it is the game's, and this connection leaves the web side here without a word.
    server::Aufnahme uebergib(const Anfrage& anfrage);

    std::uint64_t id() const { return id_; }
    server::PartieNr nummer() const { return nummer_; }
    const std::string& netz() const { return netz_; }
    // Bytes read beyond the request's head.
    std::size_t gepuffert() const { return leser_.gepuffert(); }
    bool live() const { return live_; }

  private:
    // How a connection leaves the web side: with a goodbye, with a reset that drops what the
    // kernel still holds for the peer, or with its socket handed over to the game server.
    enum class Abgang { Schluss, Reset, Uebergabe };

    void lies();
    void gelesen(const boost::beast::error_code& ec);
    void geantwortet(const boost::beast::error_code& ec);
    void warte_auf_ende();
    void schreibe();
    bool geht_weiter(const boost::beast::error_code& ec);
    void gehe(Abgang abgang);

    Web::Impl& web_;
    std::uint64_t id_;
    boost::beast::tcp_stream stream_;
    std::string netz_;
    Kopfleser leser_;
    bool offen_ = true;
    bool kopf_ = false;
    bool halten_ = false;
    bool live_ = false;
    server::PartieNr nummer_ = 0;
    Schulden schulden_;
    std::array<char, 512> muell_{};
};

} // namespace zb::web

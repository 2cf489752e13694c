// SPDX-License-Identifier: MIT
// One HTTP connection of the web side: it reads a request head within the limits, has it
// answered (see routen.h) with the security headers, and may turn into a live stream that is
// written the updates it is sent until it stops reading or goes.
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

#include "server/dienst/rueckstand.h"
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
    // shared, never copied per connection (a HEAD request gets its length alone).
    void antworte(boost::beast::http::status status, std::string_view typ, Text koerper,
                  std::string_view cache = "no-store");
    void antworte(boost::beast::http::status status, std::string_view typ, std::string koerper,
                  std::string_view cache = "no-store") {
        antworte(status, typ, std::make_shared<const std::string>(std::move(koerper)), cache);
    }
    void antworte_fehlt();
    // A refusal or a failure in plain text; the connection ends after it. With `spaeter`, the
    // client is told when to try again (Retry-After).
    void antworte_fehler(boost::beast::http::status status,
                         std::chrono::seconds spaeter = std::chrono::seconds(0));
    // 429: the peer's network asked for too much; it may ask again after `warte`.
    void antworte_zu_viele(std::chrono::seconds warte);
    // A live stream of one game (nummer > 0) or of the list (0): the head, then an update at
    // once unless the reader's Last-Event-ID says it has seen the latest, then every change.
    void beginne_live(server::PartieNr nummer, const Anfrage& anfrage);
    // A player's WebSocket: a valid upgrade asked for by a page of this site becomes a game
    // connection (see Server::nimm_websocket), and this connection ends here without a word.
    void werde_spieler(const Anfrage& anfrage);

    server::PartieNr nummer() const { return nummer_; }
    const std::string& netz() const { return netz_; }
    bool live() const { return live_; }

  private:
    void lies();
    void gelesen(const boost::beast::error_code& ec);
    void lesefehler(const boost::beast::error_code& ec);
    std::string antwortkopf(boost::beast::http::status status, std::string_view typ,
                            std::size_t laenge, std::string_view cache);
    void fortschritt(std::size_t geschrieben);
    void geantwortet(const boost::beast::error_code& ec);
    void nur_kopf(std::string kopf);
    bool lass_live_herein();
    void bezahle_alles();
    void warte_auf_ende();
    void schreibe();
    bool geht_weiter(const boost::beast::error_code& ec);

    Web::Impl& web_;
    std::uint64_t id_;
    boost::beast::tcp_stream stream_;
    std::string netz_;
    boost::beast::flat_buffer puffer_{16 * 1024};
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
    bool offen_ = true;
    bool kopf_ = false;
    bool halten_ = false;
    bool live_ = false;
    std::chrono::seconds spaeter_{0}; // Retry-After of the answer under way, when above 0
    server::PartieNr nummer_ = 0;
    Text antwort_;                // the body of the answer under way, on the books until written
    std::size_t geschrieben_ = 0; // bytes of it written so far
    server::Rueckstand rueckstand_;
    Text wartende_liste_; // the last list of games queued to this live reader
    std::array<char, 512> muell_{};
};

} // namespace zb::web

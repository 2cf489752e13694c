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
    // Closes at once (the whole web side stops, or the reader is dropped).
    void schliesse();
    // One live update; a reader that owes too much is dropped instead.
    void sende(const Text& daten);

    // The answer to the request just read. A body made once may go to many readers: it is
    // shared, never copied per connection (a HEAD request gets its length alone).
    void antworte(boost::beast::http::status status, std::string_view typ, Text koerper,
                  std::string_view cache = "no-store");
    void antworte(boost::beast::http::status status, std::string_view typ, std::string koerper,
                  std::string_view cache = "no-store") {
        antworte(status, typ, std::make_shared<const std::string>(std::move(koerper)), cache);
    }
    void antworte_fehlt();
    // A refusal or a failure in plain text; the connection ends after it.
    void antworte_fehler(boost::beast::http::status status);
    // 429: the peer's network asked for too much; it may ask again after `warte`.
    void antworte_zu_viele(std::chrono::seconds warte);
    // A live stream of one game (nummer > 0) or of the list (0): the head, then an update at
    // once unless the reader's Last-Event-ID says it has seen the latest, then every change.
    void beginne_live(server::PartieNr nummer, const Anfrage& anfrage);

    server::PartieNr nummer() const { return nummer_; }
    const std::string& netz() const { return netz_; }
    bool live() const { return live_; }

  private:
    void lies();
    void gelesen(const boost::beast::error_code& ec);
    void lesefehler(const boost::beast::error_code& ec);
    void nur_kopf(std::string kopf);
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
    server::PartieNr nummer_ = 0;
    std::chrono::seconds warte_{0}; // Retry-After of a 429
    server::Rueckstand rueckstand_;
    std::array<char, 512> muell_{};
};

} // namespace zb::web

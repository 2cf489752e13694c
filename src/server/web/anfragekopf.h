// SPDX-License-Identifier: MIT
// The heads of one connection's requests, read one after the other within the limits, and what
// the web side makes of each before any route sees it: whether it came whole in time and size,
// names this server as its Host, asks with a method we serve and carries no body. Kept apart from
// the connection (sitzung.h), which counts what the judgement says and answers or closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "server/web/web.h"

namespace zb::web {

// What reading a head came to: a request to answer; one to refuse with `status` (its
// connection then ends, since what follows its head cannot be trusted); or a connection that
// just ends, gone or silent. `grund` is counted, when there is one: every refusal, and a
// silence after a head was begun.
struct Kopfurteil {
    enum class Folge { Beantworten, Ablehnen, Schliessen };
    Folge folge = Folge::Beantworten;
    std::optional<Abweisung> grund;
    boost::beast::http::status status = boost::beast::http::status::ok;
};

class Kopfleser {
  public:
    using Anfrage = boost::beast::http::request<boost::beast::http::empty_body>;

    // Reads the next head, of at most `e.max_kopf` bytes, whole within `e.kopf_frist`; then
    // `fertig(ec)`.
    template <class Fertig>
    void lies(boost::beast::tcp_stream& stream, const WebEinstellungen& e, Fertig fertig) {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(e.max_kopf));
        stream.expires_after(e.kopf_frist);
        boost::beast::http::async_read_header(
            stream, puffer_, *parser_,
            [fertig = std::move(fertig)](const boost::beast::error_code& ec, std::size_t) mutable {
                fertig(ec);
            });
    }
    // What the read that ended with `ec` came to; `namen` are those the Host may give besides
    // an IP address (see rechnername.h).
    Kopfurteil urteil(const boost::beast::error_code& ec,
                      const std::vector<std::string>& namen) const;
    // The request whose head was read.
    const Anfrage& anfrage() const { return parser_->get(); }
    // Bytes read beyond the head.
    std::size_t gepuffert() const { return puffer_.size(); }

  private:
    boost::beast::flat_buffer puffer_{16 * 1024};
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser_;
};

} // namespace zb::web

// SPDX-License-Identifier: MIT
#include "server/web/anfragekopf.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

namespace zb::web {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

Kopfurteil abgelehnt(Abweisung grund, http::status status) {
    return {Kopfurteil::Folge::Ablehnen, grund, status};
}

// No whole head: too large, too slow, gone, or not HTTP.
Kopfurteil lesefehler(const beast::error_code& ec, bool begonnen) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        return abgelehnt(Abweisung::KopfZuGross, http::status::request_header_fields_too_large);
    }
    if (ec == beast::error::timeout) {
        return {Kopfurteil::Folge::Schliessen,
                begonnen ? std::optional(Abweisung::Zeitablauf) : std::nullopt, http::status::ok};
    }
    if (ec == http::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted) {
        return {Kopfurteil::Folge::Schliessen, std::nullopt, http::status::ok};
    }
    return abgelehnt(Abweisung::Fehlerhaft, http::status::bad_request);
}

} // namespace

Kopfurteil Kopfleser::urteil(const beast::error_code& ec) const {
    if (ec) {
        return lesefehler(ec, parser_->got_some() || puffer_.size() > 0);
    }
    const auto methode = parser_->get().method();
    if (methode != http::verb::get && methode != http::verb::head) {
        return abgelehnt(Abweisung::Methode, http::status::method_not_allowed);
    }
    if (parser_->chunked() || parser_->content_length().value_or(0) > 0) {
        return abgelehnt(Abweisung::MitKoerper, http::status::payload_too_large);
    }
    return {};
}

} // namespace zb::web

// SPDX-License-Identifier: MIT
#include "server/web/anfragekopf.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>

#include "server/web/rechnername.h"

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

// A request for another server is no request for us, whatever it asks: it is refused before
// anything else about it is judged, on every route alike. HTTP/1.1 requires exactly one Host
// and HTTP/1.0 knows none; a request without one cannot show that it is meant for us, so it
// is refused as well (400, as HTTP/1.1 prescribes for a missing or malformed Host, and 421 for
// a well-formed name of another server).
std::optional<Kopfurteil> host_urteil(const Kopfleser::Anfrage& anfrage,
                                      const std::vector<std::string>& namen) {
    const std::size_t anzahl = anfrage.count(http::field::host);
    if (anzahl == 0) {
        return abgelehnt(Abweisung::HostFehlt, http::status::bad_request);
    }
    const auto wert = anfrage[http::field::host];
    switch (anzahl == 1 ? pruefe_host(std::string_view(wert.data(), wert.size()), namen)
                        : HostUrteil::Falsch) {
    case HostUrteil::Unser:
        return std::nullopt;
    case HostUrteil::Fremd:
        return abgelehnt(Abweisung::HostFremd, http::status::misdirected_request);
    case HostUrteil::Falsch:
        break;
    }
    return abgelehnt(Abweisung::HostFalsch, http::status::bad_request);
}

} // namespace

Kopfurteil Kopfleser::urteil(const beast::error_code& ec,
                             const std::vector<std::string>& namen) const {
    if (ec) {
        return lesefehler(ec, parser_->got_some() || puffer_.size() > 0);
    }
    if (auto host = host_urteil(parser_->get(), namen)) {
        return *host;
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

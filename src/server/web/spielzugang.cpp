// SPDX-License-Identifier: MIT
#include "server/web/spielzugang.h"

#include <optional>
#include <string_view>

#include <boost/beast/core/string.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/web/web_impl.h"

namespace zb::web {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// An upgrade refused: counted as `grund`, answered with `status`.
struct Ablehnung {
    Abweisung grund;
    http::status status;
};

// Whether the page that asks is one of this site: its Origin names the host it asked. A browser
// always sends the Origin of the page that opens a WebSocket, and a page cannot forge it, so a
// page of any other site cannot play in its visitor's name.
bool gleicher_ursprung(const Sitzung::Anfrage& anfrage) {
    const auto ursprung = anfrage[http::field::origin];
    const auto host = anfrage[http::field::host];
    if (ursprung.empty() || host.empty()) {
        return false;
    }
    for (std::string_view schema : {"http://", "https://"}) {
        if (ursprung.size() == schema.size() + host.size() && ursprung.starts_with(schema) &&
            beast::iequals(ursprung.substr(schema.size()), host)) {
            return true;
        }
    }
    return false;
}

// Why the request may not become a player's WebSocket, if it may not. Nothing may follow the
// upgrade request before its answer (`gepuffert`: the bytes read beyond its head); HEAD has no
// upgrade.
std::optional<Ablehnung> abgelehnt(const Sitzung::Anfrage& anfrage, std::size_t gepuffert) {
    if (anfrage.method() == http::verb::head || !beast::websocket::is_upgrade(anfrage) ||
        gepuffert > 0) {
        return Ablehnung{Abweisung::KeinUpgrade, http::status::bad_request};
    }
    if (!gleicher_ursprung(anfrage)) {
        return Ablehnung{Abweisung::Ursprung, http::status::forbidden};
    }
    return std::nullopt;
}

} // namespace

void werde_spieler(Web::Impl& web, Sitzung& sitzung, const Sitzung::Anfrage& anfrage) {
    if (auto ablehnung = abgelehnt(anfrage, sitzung.gepuffert())) {
        web.zaehle(ablehnung->grund);
        sitzung.antworte_fehler(ablehnung->status);
        return;
    }
    web.zaehle(Route::SpielenWs);
    const server::Aufnahme aufnahme = sitzung.uebergib(anfrage);
    if (aufnahme != server::Aufnahme::Ja) {
        sitzung.antworte_voll(aufnahme == server::Aufnahme::ServerVoll);
    }
}

} // namespace zb::web

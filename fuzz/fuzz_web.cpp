// SPDX-License-Identifier: MIT
// Fuzz target: the web side's request path up to the answer, without sockets. The input is the
// bytes a peer sends: they go through the HTTP head parser as a connection reads them (the same
// head limit), and the target it gives, and the input itself as a target, through the routing
// (percent-decoding of names, game numbers, ?vor=) and Last-Event-ID, and its Host through the
// check of the names the server answers to.
//
// What the routing gives must make sense: a route of the fixed set; a game number, exactly for
// the routes of one game, written in the path as it was read; a player's name, exactly for the
// player routes, as UTF-8 without control characters within the length allowed, and coming back
// the same when encoded again; ?vor= only for the pages of finished games and of a player's
// games, and positive, or else refused there, never both. Any breach aborts.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/http.hpp>

#include "server/web/rechnername.h"
#include "server/web/routen.h"
#include "server/web/seiten.h"
#include "shared/utf8.h"

namespace {

using namespace zb;
using namespace zb::web;
namespace http = boost::beast::http;

[[noreturn]] void verletzt(const char* was, std::string_view ziel) {
    std::fprintf(stderr, "invariant broken: %s for target \"%.*s\"\n", was,
                 static_cast<int>(ziel.size()), ziel.data());
    std::abort();
}

#define PRUEFE(bedingung, ziel)                                                                    \
    do {                                                                                           \
        if (!(bedingung)) {                                                                        \
            verletzt(#bedingung, ziel);                                                            \
        }                                                                                          \
    } while (false)

constexpr std::size_t MAX_KOPF = 8 * 1024; // WebEinstellungen::max_kopf

bool eines_spiels(Route r) {
    return r == Route::Spiel || r == Route::ApiSpiel || r == Route::ApiProtokoll ||
           r == Route::LiveSpiel;
}

std::string kodiert(const std::string& name) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string aus;
    for (unsigned char c : name) {
        aus += '%';
        aus += HEX[c >> 4];
        aus += HEX[c & 15];
    }
    return aus;
}

void pruefe_ziel(std::string_view ziel) {
    const Ziel z = ziel_von(ziel);
    const std::string_view pfad = ziel.substr(0, ziel.find('?'));
    PRUEFE(z.route < Route::Anzahl, ziel);
    PRUEFE(eines_spiels(z.route) == (z.nummer > 0), ziel);
    if (z.nummer > 0) {
        PRUEFE(pfad.find("/" + std::to_string(z.nummer)) != std::string_view::npos, ziel);
    }
    const bool spieler = z.route == Route::Spieler || z.route == Route::ApiSpieler;
    PRUEFE(spieler != z.name.empty(), ziel);
    if (spieler) {
        PRUEFE(ist_utf8(z.name) && z.name.size() <= 256, ziel);
        for (unsigned char c : z.name) {
            PRUEFE(c >= 0x20 && c != 0x7f, ziel);
        }
        const Ziel wieder = ziel_von("/api/spieler/" + kodiert(z.name));
        PRUEFE(wieder.route == Route::ApiSpieler && wieder.name == z.name, ziel);
    }
    const bool seitenweise = z.route == Route::ApiBeendete || z.route == Route::ApiSpieler;
    PRUEFE(!z.vor || (seitenweise && z.vor->beendet_ms > 0 && z.vor->nummer >= 0), ziel);
    PRUEFE(!z.vor_falsch || (seitenweise && !z.vor), ziel);
    PRUEFE(z.route != Route::Datei || datei(pfad), ziel);
    // The same target, the same answer: nothing in the routing depends on what came before.
    const Ziel nochmal = ziel_von(ziel);
    PRUEFE(nochmal.route == z.route && nochmal.nummer == z.nummer && nochmal.name == z.name &&
               nochmal.vor == z.vor && nochmal.vor_falsch == z.vor_falsch,
           ziel);
}

// What a head's Host says does not depend on case: names and IPv6 addresses are compared
// without it, and nothing else in a Host has letters that matter.
void pruefe_host_feld(boost::beast::string_view feld) {
    static const std::vector<std::string> NAMEN = eigene_namen({"spiel.example.org"});
    const std::string_view host(feld.data(), feld.size());
    std::string gross(host);
    std::transform(gross.begin(), gross.end(), gross.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    PRUEFE(pruefe_host(host, NAMEN) == pruefe_host(gross, NAMEN), host);
}

// The head as a connection reads it: within the head limit, no body, in two pieces (split in
// the middle, as TCP may split it; the parser is given again what it did not take).
void pruefe_kopf(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(MAX_KOPF));
    boost::beast::error_code ec;
    std::size_t gelesen = 0;
    std::size_t da = std::max<std::size_t>(1, bytes.size() / 2);
    while (!parser.is_header_done()) {
        const std::size_t n =
            parser.put(boost::asio::buffer(bytes.data() + gelesen, da - gelesen), ec);
        gelesen += n;
        if (ec && ec != http::error::need_more) {
            return;
        }
        if (ec || n == 0) {
            if (da == bytes.size()) {
                return; // all there, and no whole head
            }
            da = bytes.size();
            ec = {};
        }
    }
    const auto& anfrage = parser.get();
    pruefe_ziel(std::string_view(anfrage.target().data(), anfrage.target().size()));
    pruefe_host_feld(anfrage[http::field::host]);
    const std::string_view gesehen = gesehen_von(anfrage);
    PRUEFE(gesehen.size() <= MAX_KOPF, gesehen);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    pruefe_ziel(bytes);
    pruefe_kopf(bytes);
    return 0;
}

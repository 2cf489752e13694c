// SPDX-License-Identifier: MIT
#include "server/web/sitzung.h"

#include <array>
#include <sstream>

#include <boost/asio/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/web/routen.h"
#include "server/web/seiten.h"
#include "server/web/web_impl.h"

namespace zb::web {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// How long a live reader turned away at the caps waits before its page tries again.
constexpr std::chrono::seconds LIVE_SPAETER{10};
// Bytes one write of an answer may take at most; the kernel takes less from a peer that reads
// slowly (see WebEinstellungen::ungesendet), and each write that returns books its progress.
constexpr std::size_t STUECK = 1024 * 1024;

// No inline script, nothing from elsewhere: a name that slipped into the markup could run
// nothing.
constexpr const char* CSP = "default-src 'none'; script-src 'self'; style-src 'self'; "
                            "img-src 'self'; connect-src 'self'; base-uri 'none'; "
                            "form-action 'none'; frame-ancestors 'none'";

void sicherheit(http::fields& f) {
    f.set("Content-Security-Policy", CSP);
    f.set("X-Content-Type-Options", "nosniff");
    f.set("Referrer-Policy", "no-referrer");
    f.set("X-Frame-Options", "DENY");
}

std::string live_kopf() {
    return "HTTP/1.1 200 OK\r\n"
           "Server: zwirbelbahn-server\r\n"
           "Content-Type: text/event-stream; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "Content-Security-Policy: " +
           std::string(CSP) +
           "\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Connection: keep-alive\r\n\r\n";
}

} // namespace

Sitzung::Sitzung(Web::Impl& web, std::uint64_t id, tcp::socket socket, std::string netz)
    : web_(web), id_(id), stream_(std::move(socket)), netz_(std::move(netz)) {}

void Sitzung::schliesse() {
    if (!offen_) {
        return;
    }
    offen_ = false;
    bezahle_alles();
    boost::system::error_code ignoriert;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignoriert);
    stream_.close();
    web_.ende(id_, netz_);
}

// A plain close would leave what the kernel still holds for the peer queued behind the goodbye,
// for as long as the kernel keeps trying to deliver it (minutes, to a peer that reads nothing).
// Lingering for no time resets the connection and frees it at once.
void Sitzung::verwirf() {
    if (!offen_) {
        return;
    }
    offen_ = false;
    bezahle_alles();
    boost::system::error_code ignoriert;
    stream_.socket().set_option(net::socket_base::linger(true, 0), ignoriert);
    stream_.close();
    web_.ende(id_, netz_);
}

// Everything owed leaves the books at the close, a write under way included: its buffers are
// held only until its handler runs, which the close makes soon.
void Sitzung::bezahle_alles() {
    if (antwort_) {
        web_.bezahlt(id_, antwort_, geschrieben_);
        antwort_.reset();
    }
    rueckstand_.fuer_jeden([this](const Text& t) { web_.bezahlt(id_, t); });
    rueckstand_.verwirf();
    wartende_liste_.reset();
}

void Sitzung::sende(const Text& daten, bool liste) {
    if (!offen_ || !live_) {
        return;
    }
    // A list reader owes at most the list being written and the newest one: however slowly it
    // reads, lists alone never pass its limit.
    if (liste && wartende_liste_ && rueckstand_.ersetze_letztes(wartende_liste_, daten)) {
        ++web_.zahlen.ereignisse_total;
        web_.bezahlt(id_, wartende_liste_);
        wartende_liste_ = daten;
        web_.schulde(id_, netz_, daten); // may drop another connection
        return;
    }
    if (rueckstand_.bytes() + daten->size() > web_.einstellungen.max_rueckstand) {
        web_.zaehle(Abweisung::Rueckstand);
        verwirf();
        return;
    }
    rueckstand_.stelle_an(daten);
    ++web_.zahlen.ereignisse_total;
    if (liste) {
        wartende_liste_ = daten;
    }
    web_.schulde(id_, netz_, daten); // may drop another connection
    schreibe();
}

void Sitzung::lies() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(web_.einstellungen.max_kopf));
    stream_.expires_after(web_.einstellungen.kopf_frist);
    auto self = shared_from_this();
    http::async_read_header(
        stream_, puffer_, *parser_,
        [self](const beast::error_code& ec, std::size_t) { self->gelesen(ec); });
}

void Sitzung::gelesen(const beast::error_code& ec) {
    if (!offen_) {
        return;
    }
    if (ec) {
        lesefehler(ec);
        return;
    }
    const auto& anfrage = parser_->get();
    const auto methode = anfrage.method();
    if (methode != http::verb::get && methode != http::verb::head) {
        web_.zaehle(Abweisung::Methode);
        antworte_fehler(http::status::method_not_allowed);
        return;
    }
    if (parser_->chunked() || parser_->content_length().value_or(0) > 0) {
        web_.zaehle(Abweisung::MitKoerper);
        antworte_fehler(http::status::payload_too_large);
        return;
    }
    kopf_ = methode == http::verb::head;
    halten_ = anfrage.keep_alive();
    beantworte(web_, *this, anfrage);
}

// No whole head: too large, too slow, gone, or not HTTP.
void Sitzung::lesefehler(const beast::error_code& ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
        web_.zaehle(Abweisung::KopfZuGross);
        antworte_fehler(http::status::request_header_fields_too_large);
        return;
    }
    if (ec == beast::error::timeout) {
        if (parser_->got_some() || puffer_.size() > 0) {
            web_.zaehle(Abweisung::Zeitablauf);
        }
        schliesse();
        return;
    }
    if (ec == http::error::end_of_stream || ec == net::error::eof ||
        ec == net::error::connection_reset || ec == net::error::operation_aborted) {
        schliesse();
        return;
    }
    web_.zaehle(Abweisung::Fehlerhaft);
    antworte_fehler(http::status::bad_request);
}

// The head of an answer as text: the body follows it from the shared text, never copied.
std::string Sitzung::antwortkopf(http::status status, std::string_view typ, std::size_t laenge,
                                 std::string_view cache) {
    http::response<http::empty_body> antwort(status, 11);
    antwort.set(http::field::server, "zwirbelbahn-server");
    antwort.set(http::field::content_type, typ);
    antwort.set(http::field::cache_control, cache);
    sicherheit(antwort);
    if (status == http::status::method_not_allowed) {
        antwort.set(http::field::allow, "GET, HEAD");
    }
    if (spaeter_.count() > 0) {
        antwort.set(http::field::retry_after, std::to_string(spaeter_.count()));
        spaeter_ = std::chrono::seconds(0);
    }
    antwort.keep_alive(halten_);
    antwort.content_length(laenge);
    std::ostringstream text;
    text << antwort.base();
    return std::move(text).str();
}

// The body is on the books from now until it is written whole, and what has been written of it
// so far lowers the connection's rank among the debtors: a reader that reads soon owes little,
// one that does not keeps owing nearly all.
void Sitzung::antworte(http::status status, std::string_view typ, Text koerper,
                       std::string_view cache) {
    auto kopf =
        std::make_shared<const std::string>(antwortkopf(status, typ, koerper->size(), cache));
    if (kopf_) {
        koerper.reset();
    } else {
        antwort_ = koerper;
        geschrieben_ = 0;
        web_.schulde(id_, netz_, koerper); // may drop another connection, never this one
    }
    stream_.expires_after(web_.einstellungen.kopf_frist);
    const std::array<net::const_buffer, 2> puffer = {
        net::buffer(*kopf), koerper ? net::buffer(*koerper) : net::const_buffer()};
    auto self = shared_from_this();
    net::async_write(
        stream_, puffer,
        [self, vorweg = kopf->size()](const beast::error_code& ec, std::size_t n) -> std::size_t {
            self->fortschritt(n > vorweg ? n - vorweg : 0);
            return ec ? 0 : STUECK;
        },
        [self, kopf, koerper](const beast::error_code& ec, std::size_t) { self->geantwortet(ec); });
}

void Sitzung::fortschritt(std::size_t geschrieben) {
    if (offen_ && antwort_ && geschrieben > geschrieben_) {
        web_.teilweise(id_, geschrieben - geschrieben_);
        geschrieben_ = geschrieben;
    }
}

void Sitzung::geantwortet(const beast::error_code& ec) {
    if (antwort_ && offen_) {
        web_.bezahlt(id_, antwort_, geschrieben_);
        antwort_.reset();
    }
    if (!geht_weiter(ec)) {
        return;
    }
    if (!halten_) {
        schliesse();
        return;
    }
    lies();
}

// A refused request ends its connection: what follows its head cannot be trusted. `spaeter`
// asks the client to try again in a while.
void Sitzung::antworte_fehler(http::status status, std::chrono::seconds spaeter) {
    halten_ = false;
    kopf_ = false;
    spaeter_ = spaeter;
    antworte(status, "text/plain; charset=utf-8",
             std::to_string(static_cast<unsigned>(status)) + " " +
                 std::string(http::obsolete_reason(status)) + "\n");
}

// Kept alive: the request was whole, and a well-behaved client waits as told.
void Sitzung::antworte_zu_viele(std::chrono::seconds warte) {
    spaeter_ = warte;
    antworte(http::status::too_many_requests, "text/plain; charset=utf-8",
             "429 Zu viele Anfragen: bitte in " + std::to_string(warte.count()) +
                 " s wieder versuchen.\n");
}

namespace {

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

} // namespace

void Sitzung::werde_spieler(const Anfrage& anfrage) {
    if (kopf_ || !beast::websocket::is_upgrade(anfrage) || puffer_.size() > 0) {
        // Nothing may follow the upgrade request before its answer; HEAD has no upgrade.
        web_.zaehle(Abweisung::KeinUpgrade);
        antworte_fehler(http::status::bad_request);
        return;
    }
    if (!gleicher_ursprung(anfrage)) {
        web_.zaehle(Abweisung::Ursprung);
        antworte_fehler(http::status::forbidden);
        return;
    }
    web_.zaehle(Route::SpielenWs);
    switch (web_.server.nimm_websocket(stream_.socket(), anfrage)) {
    case server::Aufnahme::Ja:
        // The socket is the game's now: this connection leaves the web side's books.
        stream_.expires_never();
        offen_ = false;
        bezahle_alles();
        web_.ende(id_, netz_);
        return;
    case server::Aufnahme::ServerVoll:
        antworte_fehler(http::status::service_unavailable, LIVE_SPAETER);
        return;
    case server::Aufnahme::NetzVoll:
        antworte_fehler(http::status::too_many_requests, LIVE_SPAETER);
        return;
    }
}

void Sitzung::antworte_fehlt() {
    antworte(http::status::not_found, "text/html; charset=utf-8", seite_fehlt());
}

// A live stream holds its connection as long as the page stays open: past the caps, the reader
// is told to come back later (LIVE_SPAETER) (the page tries again by itself), and the connection
// ends.
bool Sitzung::lass_live_herein() {
    switch (web_.live_zugang.lass_herein(netz_)) {
    case server::Zugang::Urteil::Ja:
        return true;
    case server::Zugang::Urteil::ServerVoll:
        web_.zaehle(Abweisung::LiveVoll);
        antworte_fehler(http::status::service_unavailable, LIVE_SPAETER);
        return false;
    case server::Zugang::Urteil::NetzVoll:
        web_.zaehle(Abweisung::LiveNetzVoll);
        antworte_fehler(http::status::too_many_requests, LIVE_SPAETER);
        return false;
    }
    return false;
}

void Sitzung::beginne_live(server::PartieNr nummer, const Anfrage& anfrage) {
    std::string kopf = live_kopf();
    if (kopf_) {
        nur_kopf(std::move(kopf));
        return;
    }
    if (!lass_live_herein()) {
        return;
    }
    // The reader's reconnect delay: soon, since a watcher wants the board back quickly.
    kopf += "retry: 1000\n\n";
    live_ = true;
    nummer_ = nummer;
    stream_.expires_never();
    // A live reader is sent little at a time: the game port's small buffer is enough, and a
    // thousand readers that stop reading tie up little kernel memory.
    if (web_.server.einstellungen().sende_puffer > 0) {
        beast::error_code ignoriert;
        stream_.socket().set_option(
            net::socket_base::send_buffer_size(web_.server.einstellungen().sende_puffer),
            ignoriert);
    }
    sende(std::make_shared<const std::string>(std::move(kopf)));
    if (Text erstes = web_.live->tritt_ein(id_, nummer, gesehen_von(anfrage))) {
        sende(erstes, nummer == 0);
    }
    // The reader sends nothing more; reading shows when it has gone.
    warte_auf_ende();
}

// HEAD of a live stream: the head alone, and the connection ends.
void Sitzung::nur_kopf(std::string kopf) {
    halten_ = false;
    auto text = std::make_shared<const std::string>(std::move(kopf));
    auto self = shared_from_this();
    stream_.expires_after(web_.einstellungen.kopf_frist);
    net::async_write(stream_, net::buffer(*text),
                     [self, text](const beast::error_code&, std::size_t) { self->schliesse(); });
}

void Sitzung::warte_auf_ende() {
    auto self = shared_from_this();
    stream_.socket().async_read_some(net::buffer(muell_),
                                     [self](const beast::error_code& ec, std::size_t) {
                                         if (self->geht_weiter(ec)) {
                                             self->warte_auf_ende();
                                         }
                                     });
}

// The updates owed, oldest first, one write at a time so that they leave in order; each leaves
// the books once written (after a close, the close has settled them).
void Sitzung::schreibe() {
    if (rueckstand_.leer() || rueckstand_.schreibt()) {
        return;
    }
    auto self = shared_from_this();
    rueckstand_.schreibe(stream_.socket(),
                         [self, text = rueckstand_.vorne()](const beast::error_code& ec) {
                             if (!ec && self->offen_) {
                                 self->web_.bezahlt(self->id_, text);
                                 if (text == self->wartende_liste_) {
                                     self->wartende_liste_.reset();
                                 }
                             }
                             if (self->geht_weiter(ec)) {
                                 self->schreibe();
                             }
                         });
}

// After a read or a write: whether the connection goes on. It has gone when it was closed
// meanwhile, and goes now on an error.
bool Sitzung::geht_weiter(const beast::error_code& ec) {
    if (!offen_) {
        return false;
    }
    if (ec == beast::error::timeout) {
        verwirf(); // an answer not taken in time: its peer does not read
        return false;
    }
    if (ec) {
        schliesse();
        return false;
    }
    return true;
}

} // namespace zb::web

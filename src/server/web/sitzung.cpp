// SPDX-License-Identifier: MIT
#include "server/web/sitzung.h"

#include <array>

#include <boost/asio/write.hpp>

#include "server/web/anfragekopf.h"
#include "server/web/antwortkopf.h"
#include "server/web/routen.h"
#include "server/web/seiten.h"
#include "server/web/web_impl.h"

namespace zb::web {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// How long a reader turned away at the caps waits before its page tries again.
constexpr std::chrono::seconds SPAETER{10};
// Bytes one write of an answer may take at most; the kernel takes less from a peer that reads
// slowly (see WebEinstellungen::ungesendet), and each write that returns books its progress.
constexpr std::size_t STUECK = 1024 * 1024;

} // namespace

Sitzung::Sitzung(Web::Impl& web, std::uint64_t id, tcp::socket socket, std::string netz)
    : web_(web), id_(id), stream_(std::move(socket)), netz_(std::move(netz)),
      schulden_(web, id, netz_) {}

void Sitzung::schliesse() {
    gehe(Abgang::Schluss);
}

void Sitzung::verwirf() {
    gehe(Abgang::Reset);
}

// Everything owed leaves the books at once. A plain close would leave what the kernel still
// holds for the peer queued behind the goodbye, for as long as the kernel keeps trying to
// deliver it (minutes, to a peer that reads nothing): lingering for no time resets the
// connection and frees it at once. A socket handed over is the game's now, and stays open.
void Sitzung::gehe(Abgang abgang) {
    if (!offen_) {
        return;
    }
    offen_ = false;
    schulden_.begleiche();
    boost::system::error_code ignoriert;
    switch (abgang) {
    case Abgang::Schluss:
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignoriert);
        stream_.close();
        break;
    case Abgang::Reset:
        stream_.socket().set_option(net::socket_base::linger(true, 0), ignoriert);
        stream_.close();
        break;
    case Abgang::Uebergabe:
        break;
    }
    web_.ende(id_, netz_);
}

void Sitzung::sende(const Text& daten, bool liste) {
    if (!offen_ || !live_) {
        return;
    }
    switch (schulden_.schulde_update(daten, liste)) {
    case Schulden::Update::Neu:
        schreibe();
        break;
    case Schulden::Update::Ersetzt:
        break;
    case Schulden::Update::ZuViel:
        verwirf();
        break;
    }
}

void Sitzung::lies() {
    auto self = shared_from_this();
    leser_.lies(stream_, web_.einstellungen,
                [self](const beast::error_code& ec) { self->gelesen(ec); });
}

void Sitzung::gelesen(const beast::error_code& ec) {
    if (!offen_) {
        return;
    }
    const Kopfurteil urteil = leser_.urteil(ec, web_.namen);
    if (urteil.grund) {
        web_.zaehle(*urteil.grund);
    }
    if (urteil.folge == Kopfurteil::Folge::Ablehnen) {
        antworte_fehler(urteil.status);
        return;
    }
    if (urteil.folge == Kopfurteil::Folge::Schliessen) {
        schliesse();
        return;
    }
    const Anfrage& anfrage = leser_.anfrage();
    kopf_ = anfrage.method() == http::verb::head;
    halten_ = anfrage.keep_alive();
    beantworte(web_, *this, anfrage);
}

// The body is on the books from now until it is written whole, and what has been written of it
// so far lowers the connection's rank among the debtors: a reader that reads soon owes little,
// one that does not keeps owing nearly all.
void Sitzung::antworte(http::status status, std::string_view typ, Text koerper,
                       std::string_view cache, std::chrono::seconds spaeter) {
    auto kopf = std::make_shared<const std::string>(
        antwortkopf(status, typ, koerper->size(), cache, halten_, spaeter));
    if (kopf_) {
        koerper.reset();
    } else {
        schulden_.schulde_antwort(koerper); // may drop another connection, never this one
    }
    stream_.expires_after(web_.einstellungen.kopf_frist);
    const std::array<net::const_buffer, 2> puffer = {
        net::buffer(*kopf), koerper ? net::buffer(*koerper) : net::const_buffer()};
    auto self = shared_from_this();
    net::async_write(
        stream_, puffer,
        [self, vorweg = kopf->size()](const beast::error_code& ec, std::size_t n) -> std::size_t {
            self->schulden_.antwort_fortschritt(n > vorweg ? n - vorweg : 0);
            return ec ? 0 : STUECK;
        },
        [self, kopf, koerper](const beast::error_code& ec, std::size_t) { self->geantwortet(ec); });
}

void Sitzung::geantwortet(const beast::error_code& ec) {
    schulden_.antwort_bezahlt();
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
    antworte(status, "text/plain; charset=utf-8",
             std::to_string(static_cast<unsigned>(status)) + " " +
                 std::string(http::obsolete_reason(status)) + "\n",
             "no-store", spaeter);
}

void Sitzung::antworte_voll(bool server_voll) {
    antworte_fehler(
        server_voll ? http::status::service_unavailable : http::status::too_many_requests, SPAETER);
}

// Kept alive: the request was whole, and a well-behaved client waits as told.
void Sitzung::antworte_zu_viele(std::chrono::seconds warte) {
    antworte(http::status::too_many_requests, "text/plain; charset=utf-8",
             "429 Zu viele Anfragen: bitte in " + std::to_string(warte.count()) +
                 " s wieder versuchen.\n",
             "no-store", warte);
}

server::Aufnahme Sitzung::uebergib(const Anfrage& anfrage) {
    const server::Aufnahme aufnahme = web_.server.nimm_websocket(stream_.socket(), anfrage);
    if (aufnahme == server::Aufnahme::Ja) {
        // The socket is the game's now: this connection leaves the web side's books.
        stream_.expires_never();
        gehe(Abgang::Uebergabe);
    }
    return aufnahme;
}

void Sitzung::antworte_fehlt() {
    antworte(http::status::not_found, "text/html; charset=utf-8", seite_fehlt());
}

void Sitzung::werde_live(server::PartieNr nummer, std::string kopf) {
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
    // The reader sends nothing more; reading shows when it has gone.
    warte_auf_ende();
}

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

// The updates owed, oldest first (see Schulden::schreibe_update).
void Sitzung::schreibe() {
    auto self = shared_from_this();
    schulden_.schreibe_update(stream_.socket(), [self](const beast::error_code& ec) {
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

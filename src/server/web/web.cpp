// SPDX-License-Identifier: MIT
#include "server/web/web.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/ip/address.hpp>

#include "server/verwaltung/adressnetz.h"
#include "server/web/rechnername.h"
#include "server/web/sitzung.h"
#include "server/web/web_impl.h"

namespace zb::web {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using server::PartieNr;

namespace {

using Ungesendet = net::detail::socket_option::integer<IPPROTO_TCP, TCP_NOTSENT_LOWAT>;

// The list of games a live reader is sent is at most a third of what it may owe: the list
// being written, a newer one waiting (which takes the place of any older one) and the pulse
// comments always fit, so a reader that reads is never dropped for the list's size.
std::size_t liste_bytes(std::size_t max_rueckstand) {
    return max_rueckstand / 3;
}

// Runs `f`; a fault in it comes back as its text instead of leaving the loop.
template <class F> std::optional<std::string> bewacht(F&& f) {
    try {
        f();
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("unknown exception");
    }
}

} // namespace

std::function<void(WebTestpunkt)> web_testpunkt;

Web::Impl::Impl(server::Server& s, WebEinstellungen e)
    : server(s), einstellungen(std::move(e)), namen(eigene_namen(einstellungen.host_namen)),
      acceptor(s.io()), annahme_pause(s.io()),
      zugang(einstellungen.max_klienten, einstellungen.max_pro_netz),
      live_zugang(einstellungen.max_live, einstellungen.max_live_pro_netz),
      schuldbuch(einstellungen.max_ausgang_gesamt, einstellungen.max_ausgang_pro_netz,
                 einstellungen.max_klienten, einstellungen.max_pro_netz),
      aufwand(einstellungen.teuer_je_sekunde, einstellungen.teuer_vorrat),
      werkstatt(s.io(), zahlen, einstellungen.vorrat_bytes,
                [this](const std::string& text) { stoerung(text); }),
      auskunft(s, werkstatt), wiedergaben(s, werkstatt),
      live(std::make_shared<Live>(s, sitzungen, zahlen, einstellungen.puls,
                                  liste_bytes(einstellungen.max_rueckstand))) {}

bool Web::Impl::lausche(std::string& fehler) {
    boost::system::error_code ec;
    auto adresse = net::ip::make_address(einstellungen.adresse, ec);
    if (ec) {
        fehler = "bad HTTP address " + einstellungen.adresse;
        return false;
    }
    ec = server::lausche(acceptor, tcp::endpoint(adresse, einstellungen.port));
    if (ec) {
        fehler = "cannot listen for HTTP on " + einstellungen.adresse + " port " +
                 std::to_string(einstellungen.port) + ": " + ec.message();
        return false;
    }
    return true;
}

void Web::Impl::annehmen() {
    auto self = shared_from_this();
    server::nimm_laufend_an(std::make_shared<const server::Annahme>(server::Annahme{
        acceptor, annahme_pause, [self] { return self->gestoppt; },
        [self](tcp::socket socket) { self->nimm_an(std::move(socket)); },
        // Not logged: the web side's lines have no rate limit, and while the system refuses
        // (out of file descriptors, say) a line every pause would flood the log.
        [](const boost::system::error_code&) {}}));
}

// A new connection, unless it is one too many for the web side or for its network.
void Web::Impl::nimm_an(tcp::socket socket) {
    std::string netz =
        server::netz_von(server::adresse_von(socket), server.einstellungen().vorgaben.ipv6_praefix);
    boost::system::error_code ignoriert;
    const server::Zugang::Urteil urteil = zugang.lass_herein(netz);
    if (urteil != server::Zugang::Urteil::Ja) {
        zaehle(urteil == server::Zugang::Urteil::ServerVoll ? Abweisung::ServerVoll
                                                            : Abweisung::NetzVoll);
        socket.close(ignoriert);
        return;
    }
    socket.set_option(tcp::no_delay(true), ignoriert);
    if (einstellungen.sende_puffer > 0) {
        socket.set_option(net::socket_base::send_buffer_size(einstellungen.sende_puffer),
                          ignoriert);
    }
    if (einstellungen.ungesendet > 0) {
        socket.set_option(Ungesendet(einstellungen.ungesendet), ignoriert);
    }
    std::uint64_t id = naechste_sitzung++;
    auto s = std::make_shared<Sitzung>(*this, id, std::move(socket), std::move(netz));
    sitzungen.emplace(id, s);
    ++zahlen.verbindungen_total;
    zahlen.verbindungen_offen = sitzungen.size();
    s->start();
}

void Web::Impl::ende(std::uint64_t id, const std::string& netz) {
    auto it = sitzungen.find(id);
    if (it == sitzungen.end()) {
        return;
    }
    if (it->second->live()) {
        live->geht(id, it->second->nummer());
        live_zugang.gehe(netz);
    }
    sitzungen.erase(it);
    zahlen.verbindungen_offen = sitzungen.size();
    zugang.gehe(netz);
}

void Web::Impl::schulde(std::uint64_t id, const std::string& netz, const Text& text) {
    schuldbuch.schulde(id, netz, text);
    halte_budget(netz, id);
    zahlen.ausgang_bytes = schuldbuch.gesamt();
}

void Web::Impl::bezahlt(std::uint64_t id, const Text& text, std::size_t schon) {
    schuldbuch.bezahlt(id, text, schon);
    zahlen.ausgang_bytes = schuldbuch.gesamt();
}

// Past a budget the connection owing most goes first, as on the game port: it is the one that
// reads least, or not at all (a reader's debt shrinks as its answer is written). The one that
// has just asked, `ausser`, is spared this time: it owes all of its answer before the first
// byte could go. Dropping a connection settles its debt, so each turn of the loop either ends
// it or takes one connection off the books.
void Web::Impl::halte_budget(const std::string& netz, std::uint64_t ausser) {
    while (auto opfer = schuldbuch.zu_viel(netz, ausser)) {
        auto it = sitzungen.find(*opfer);
        if (it == sitzungen.end()) {
            return; // cannot happen: a connection pays all at its close; never loop on it
        }
        zaehle(Abweisung::Budget);
        auto s = it->second; // alive until its close is done
        s->verwirf();
        if (schuldbuch.schuld(*opfer) > 0) {
            return; // cannot happen either: the close pays all it owed
        }
    }
}

// Each game on its own, under a guard: a fault while one game's change is passed on costs the
// live readers of that game their connection (they come back by themselves and get its state at
// once), and no other game's readers anything.
void Web::Impl::geaendert(const std::vector<PartieNr>& nummern) {
    if (gestoppt) {
        return;
    }
    std::vector<PartieNr> beendet;
    for (PartieNr n : nummern) {
        const server::Partie* p = server.verwaltung().partie(n);
        if (!p || p->spiel.beendet) {
            beendet.push_back(n);
        }
    }
    // The names of games now finished on file have new standings there.
    if (auto grund = bewacht([&] { auskunft.trage_ein(beendet); })) {
        stoerung("internal error entering finished games in the ratings: " + *grund);
    }
    for (PartieNr n : nummern) {
        auto grund = bewacht([&] {
            if (web_testpunkt) {
                web_testpunkt(WebTestpunkt::Aenderung);
            }
            live->geaendert({n});
        });
        if (!grund) {
            continue;
        }
        stoerung("internal error passing on a change of game " + std::to_string(n) + ": " + *grund +
                 "; its live readers are dropped");
        bewacht([&] { live->lass_gehen(n); });
    }
}

void Web::Impl::stoerung(const std::string& text) {
    ++zahlen.stoerungen;
    std::string zusatz;
    if (!stoerungs_log.faellig(server::SeltenesLog::Uhr::now(), zusatz)) {
        return;
    }
    server.log(text + zusatz);
}

void Web::Impl::stoppe() {
    if (gestoppt) {
        return;
    }
    gestoppt = true;
    server.bei_aenderung({});
    server.bei_raeumung({});
    boost::system::error_code ignoriert;
    acceptor.close(ignoriert);
    annahme_pause.cancel();
    live->stoppe();
    werkstatt.stoppe();
    auto offen = sitzungen; // schliesse() takes each out of the map
    for (auto& [id, s] : offen) {
        s->schliesse();
    }
}

Web::Web(server::Server& server, WebEinstellungen einstellungen)
    : impl_(std::make_shared<Impl>(server, std::move(einstellungen))) {}

Web::~Web() {
    stoppe();
}

bool Web::starte(std::string& fehler) {
    if (!impl_->lausche(fehler)) {
        return false;
    }
    impl_->auskunft.lies_wertungen();
    std::weak_ptr<Impl> schwach = impl_;
    impl_->server.bei_aenderung([schwach](const std::vector<PartieNr>& nummern) {
        if (auto impl = schwach.lock()) {
            impl->geaendert(nummern);
        }
    });
    impl_->server.bei_raeumung([schwach](const std::vector<PartieNr>& nummern) {
        if (auto impl = schwach.lock(); impl && !impl->gestoppt) {
            impl->auskunft.nimm_heraus(nummern);
        }
    });
    impl_->annehmen();
    impl_->live->starte();
    return true;
}

std::uint16_t Web::port() const {
    boost::system::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void Web::stoppe() {
    impl_->stoppe();
}

const WebZahlen& Web::zahlen() const {
    return impl_->zahlen;
}

} // namespace zb::web

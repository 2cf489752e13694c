// SPDX-License-Identifier: MIT
#include "server/dienst/server.h"

#include <sys/resource.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include <boost/asio.hpp>

#include "server/dienst/kern.h"
#include "server/dienst/start.h"
#include "server/dienst/verbindung.h"
#include "server/speicher/speicher.h"
#include "server/verwaltung/adressnetz.h"

namespace zb::server {

namespace {

using boost::asio::ip::tcp;
using Uhr = std::chrono::steady_clock;

// Due games handled in one turn of the game timer; the rest follow in the next turn, after the
// connections that are ready meanwhile.
constexpr std::size_t SPIELE_JE_TAKT = 16;

// The manager's rules with the wall clock at its time 0 (now), for the games' logs.
Vorgaben mit_wanduhr(Vorgaben v) {
    v.wanduhr_ab_ms = wanduhr_ms();
    return v;
}

} // namespace

std::int64_t wanduhr_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Server::Impl::Impl(boost::asio::io_context& io, Einstellungen e, std::shared_ptr<const Netz> netz)
    : io(io), einstellungen(std::move(e)), acceptor(io), annahme_pause(io), takt_timer(io),
      log_timer(io), beginn(Uhr::now()), bewertungsnetz(std::move(netz)),
      verwaltung(
          mit_wanduhr(einstellungen.vorgaben), einstellungen.seed,
          [this](PartieNr partie, const std::string& text, const std::string& netz) {
              log(partie, text, netz);
          },
          *bewertungsnetz, einstellungen.bot_stufe),
      sicherung(*this), analysen(*this), zeitgeber(*this),
      zugang(einstellungen.max_verbindungen, einstellungen.max_pro_adresse),
      budget(einstellungen.max_ausgang_gesamt, einstellungen.max_verbindungen),
      logkonten(einstellungen.log_zeilen_pro_netz) {
    // Each bot's choice of a move is timed for the figures; the manager reads no clock.
    verwaltung.miss_bots([this](const std::function<bool()>& entscheidung) {
        const Uhr::time_point anfang = Uhr::now();
        const bool ergebnis = entscheidung();
        messwerte.bot_denkzeit.zaehle(std::chrono::duration<double>(Uhr::now() - anfang).count());
        return ergebnis;
    });
}

void Server::Impl::log(PartieNr partie, const std::string& text, const std::string& netz) {
    if (!netz.empty() && !log_erlaubt(netz)) {
        return;
    }
    schreibe_log(log_zeile(partie, text));
}

void Server::Impl::schreibe_log(const std::string& zeile) const {
    if (einstellungen.log_ausgabe) {
        einstellungen.log_ausgabe(zeile);
    } else {
        std::cerr << zeile << '\n' << std::flush;
    }
}

std::string Server::Impl::netz(const std::string& adresse) const {
    return netz_von(adresse, einstellungen.vorgaben.ipv6_praefix);
}

std::int64_t Server::Impl::jetzt() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - beginn).count();
}

void Server::Impl::annehmen() {
    auto self = shared_from_this();
    nimm_laufend_an(std::make_shared<const Annahme>(
        Annahme{acceptor, annahme_pause, [self] { return self->gestoppt; },
                [self](tcp::socket socket) { self->nimm_an(std::move(socket)); },
                [self](const boost::system::error_code& ec) {
                    // Out of file descriptors and the like: the accepts pause a moment instead of
                    // spinning, and this says so once a minute, not ten times a second.
                    std::string zusatz;
                    if (self->annahme_gemeldet.faellig(Uhr::now(), zusatz)) {
                        self->log(0, "accept failed: " + ec.message() + zusatz);
                    }
                }}));
}

// Whether one more connection from `adresse` (of network `von`) fits under the caps; a refusal
// is counted and logged (seldom: a full server is knocked at often).
Aufnahme Server::Impl::lass_herein(const std::string& adresse, const std::string& von) {
    switch (zugang.lass_herein(von)) {
    case Zugang::Urteil::ServerVoll:
        zaehle(Abweisungsgrund::ServerVoll);
        melde_abweisung(adresse,
                        "the server holds " + std::to_string(einstellungen.max_verbindungen) +
                            " connections",
                        voll_gemeldet);
        return Aufnahme::ServerVoll;
    case Zugang::Urteil::NetzVoll:
        zaehle(Abweisungsgrund::NetzVoll);
        melde_abweisung(adresse,
                        std::to_string(einstellungen.max_pro_adresse) +
                            " connections from its network " + von,
                        abgewiesen.fuer(von));
        return Aufnahme::NetzVoll;
    case Zugang::Urteil::Ja:
        break;
    }
    return Aufnahme::Ja;
}

// A connection let in joins the others; the socket gets the game port's options first.
void Server::Impl::fuege_hinzu(const std::shared_ptr<Verbindung>& v, tcp::socket& socket) {
    boost::system::error_code ignoriert;
    socket.set_option(tcp::no_delay(true), ignoriert); // small replies must not wait
    if (einstellungen.sende_puffer > 0) {
        socket.set_option(boost::asio::socket_base::send_buffer_size(einstellungen.sende_puffer),
                          ignoriert);
    }
    verbindungen.emplace(v->id(), v);
    ++messwerte.verbindungen_angenommen;
    messwerte.verbindungen_offen = verbindungen.size();
    v->start();
}

// A new connection, unless it is one too many for the server or for its network.
void Server::Impl::nimm_an(tcp::socket socket) {
    std::string adresse = adresse_von(socket);
    std::string von = netz(adresse);
    if (lass_herein(adresse, von) != Aufnahme::Ja) {
        boost::system::error_code ignoriert;
        socket.close(ignoriert); // after the line: whoever sees the close finds it logged
        return;
    }
    VerbindungsId id = naechste_id++;
    auto v = std::make_shared<Verbindung>(*this, id, std::move(socket), std::move(adresse),
                                          std::move(von));
    fuege_hinzu(v, v->socket());
}

Aufnahme Server::Impl::nimm_websocket(tcp::socket& socket, const WsAnfrage& anfrage) {
    std::string adresse = adresse_von(socket);
    std::string von = netz(adresse);
    const Aufnahme urteil = gestoppt ? Aufnahme::ServerVoll : lass_herein(adresse, von);
    if (urteil != Aufnahme::Ja) {
        return urteil;
    }
    VerbindungsId id = naechste_id++;
    auto v = std::make_shared<Verbindung>(*this, id, std::move(socket), std::move(adresse),
                                          std::move(von), anfrage);
    ++messwerte.websocket_angenommen;
    fuege_hinzu(v, v->socket());
    return Aufnahme::Ja;
}

void Server::Impl::melde_abweisung(const std::string& adresse, const std::string& grund,
                                   SeltenesLog& gemeldet) {
    std::string zusatz;
    if (gemeldet.faellig(Uhr::now(), zusatz)) {
        log(0, "refused a connection from " + adresse + ": " + grund + zusatz);
    }
}

void Server::Impl::ende_verbindung(VerbindungsId id, const std::string& netz) {
    verbindungen.erase(id);
    messwerte.verbindungen_offen = verbindungen.size();
    zugang.gehe(netz);
}

// Replies owed to all connections together stay within the budget: past it, the connection
// that owes most goes first, since it is the one that reads least (or not at all).
void Server::Impl::halte_budget() {
    while (auto schuldner = budget.zu_viel()) {
        auto [bytes, id] = *schuldner;
        auto it = verbindungen.find(id);
        if (it == verbindungen.end()) {
            budget.streiche(bytes, id); // cannot happen; never loop on it
            continue;
        }
        auto v = it->second; // alive until its close is done
        const std::size_t gesamt = budget.gesamt();
        zaehle(Abweisungsgrund::Budget);
        v->verwerfe(std::to_string(bytes) + " bytes of replies unread, the most of any; " +
                    std::to_string(gesamt) + " owed in all pass the budget of " +
                    std::to_string(budget.budget()));
        budget.streiche(bytes, id); // a close always settles the account; never loop on one
    }
}

// Whether one more line of this network may go to the log this minute; the first line of a
// minute sets the timer that ends it.
bool Server::Impl::log_erlaubt(const std::string& netz) {
    if (!log_timer_laeuft && !gestoppt) {
        log_timer_laeuft = true;
        log_timer.expires_after(einstellungen.log_fenster);
        auto self = shared_from_this();
        log_timer.async_wait([self](const boost::system::error_code& ec) {
            if (!ec) {
                self->log_minute();
            }
        });
    }
    return logkonten.erlaubt(netz);
}

// The end of a minute of the event log: one line for each network with lines held back.
void Server::Impl::log_minute() {
    log_timer_laeuft = false;
    for (const std::string& text : logkonten.schliesse_minute()) {
        schreibe_log(log_zeile(0, text));
    }
}

void Server::Impl::plane_takt() {
    if (gestoppt) {
        return;
    }
    auto frist = verwaltung.naechste_frist();
    if (frist == geplant) {
        return;
    }
    geplant = frist;
    if (!frist) {
        takt_timer.cancel();
        return;
    }
    takt_timer.expires_at(beginn + std::chrono::milliseconds(*frist));
    auto self = shared_from_this();
    takt_timer.async_wait([self](const boost::system::error_code& ec) {
        if (ec || self->gestoppt) {
            return;
        }
        self->geplant.reset();
        self->takt();
        self->plane_takt();
    });
}

void Server::Impl::takt() {
    try {
        // Each game on its own, and a bounded number of them before the connections get their
        // turn: with hundreds of bot games due at once, a player's poll must not wait for all.
        verwaltung.takt(jetzt(), SPIELE_JE_TAKT);
    } catch (const std::exception& e) {
        log(0, std::string("internal error in the game timer: ") + e.what());
    }
    sichere();
}

void Server::Impl::stoppe() {
    if (gestoppt) {
        return;
    }
    gestoppt = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    takt_timer.cancel();
    annahme_pause.cancel();
    log_timer.cancel();
    sicherung.stoppe();
    zeitgeber.stoppe();
    log_minute(); // what was held back is still said
    auto alle = std::move(verbindungen);
    verbindungen.clear();
    messwerte.verbindungen_offen = 0;
    for (auto& [id, v] : alle) {
        v->kappe();
    }
}

Server::Server(boost::asio::io_context& io, Einstellungen einstellungen,
               std::shared_ptr<const Netz> bewertungsnetz)
    : impl_(std::make_shared<Impl>(io, std::move(einstellungen), std::move(bewertungsnetz))) {}

Server::~Server() {
    impl_->stoppe();
}

bool Server::starte(std::string& fehler) {
    Impl& s = *impl_;
    // The port comes first: a server that cannot listen leaves the state file as it was.
    if (!oeffne_port(s.acceptor, s.einstellungen, fehler)) {
        return false;
    }
    if (!s.einstellungen.zustand_datei.empty() && !lade(s, fehler)) {
        boost::system::error_code ignoriert;
        s.acceptor.close(ignoriert);
        return false;
    }
    s.log(0, "listening on " + s.einstellungen.listen + ":" + std::to_string(port()));
    s.annehmen();
    s.plane_takt(); // restored games wait for their humans, and give up after the window
    s.plane_leerlauf();
    s.zeitgeber.starte();
    if (s.einstellungen.beendete_behalten_tage > 0) {
        s.analysen.plane(); // games finished before this run and still without their analysis
    }
    return true;
}

std::uint16_t Server::port() const {
    boost::system::error_code ec;
    auto ende = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ende.port();
}

const Verwaltung& Server::verwaltung() const {
    return impl_->verwaltung;
}

Speicher* Server::speicher() const {
    return impl_->speicher.get();
}

const Messwerte& Server::messwerte() const {
    return impl_->messwerte;
}

std::int64_t Server::jetzt() const {
    return impl_->jetzt();
}

const Einstellungen& Server::einstellungen() const {
    return impl_->einstellungen;
}

void Server::log(const std::string& text) const {
    impl_->schreibe_log(log_zeile(0, text));
}

const std::shared_ptr<const Netz>& Server::bewertungsnetz() const {
    return impl_->bewertungsnetz;
}

boost::asio::io_context& Server::io() const {
    return impl_->io;
}

void Server::bei_aenderung(std::function<void(const std::vector<PartieNr>&)> beobachter) {
    impl_->beobachter = std::move(beobachter);
}

bool Server::analyse_aufgegeben(PartieNr n) const {
    return impl_->analysen.aufgegeben(n);
}

void Server::bei_raeumung(std::function<void(const std::vector<PartieNr>&)> beobachter) {
    impl_->raeumung_beobachter = std::move(beobachter);
}

void Server::stoppe() {
    impl_->stoppe();
}

Aufnahme Server::nimm_websocket(tcp::socket& socket, const WsAnfrage& anfrage) {
    return impl_->nimm_websocket(socket, anfrage);
}

std::string adresse_von(const tcp::socket& socket) {
    boost::system::error_code ec;
    auto ende = socket.remote_endpoint(ec);
    if (ec) {
        return {};
    }
    auto a = ende.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).to_string();
    }
    return a.to_string();
}

std::string log_zeile(PartieNr partie, const std::string& text) {
    auto jetzt = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(jetzt);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(jetzt.time_since_epoch()) % 1000;
    std::tm lokal{};
    localtime_r(&t, &lokal);
    char zeit[32];
    std::strftime(zeit, sizeof zeit, "%Y-%m-%d %H:%M:%S", &lokal);
    char milli[8];
    std::snprintf(milli, sizeof milli, ".%03d", static_cast<int>(ms.count()));
    return std::string(zeit) + milli + " game " + (partie > 0 ? std::to_string(partie) : "-") +
           ": " + text;
}

std::uint64_t hebe_dateilimit() {
    rlimit grenze{};
    if (getrlimit(RLIMIT_NOFILE, &grenze) != 0) {
        return UINT64_MAX;
    }
    if (grenze.rlim_cur < grenze.rlim_max) {
        rlimit hoeher = grenze;
        hoeher.rlim_cur = grenze.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &hoeher) == 0) {
            grenze = hoeher;
        }
    }
    return grenze.rlim_cur == RLIM_INFINITY ? UINT64_MAX : std::uint64_t{grenze.rlim_cur};
}

std::optional<std::string> dateilimit_warnung(std::uint64_t grenze, std::size_t spiel_verbindungen,
                                              std::size_t web_verbindungen) {
    const std::uint64_t noetig =
        std::uint64_t{spiel_verbindungen} + web_verbindungen + EIGENE_DATEIEN;
    if (noetig <= grenze) {
        return std::nullopt;
    }
    return "warning: the limit on open files is " + std::to_string(grenze) + ", below the " +
           std::to_string(spiel_verbindungen) + " game and " + std::to_string(web_verbindungen) +
           " web connections allowed and " + std::to_string(EIGENE_DATEIEN) +
           " files of the server's own; past it, new connections wait until others close (raise "
           "it with ulimit -n or LimitNOFILE=, or lower --max-connections and "
           "--http-max-clients)";
}

} // namespace zb::server

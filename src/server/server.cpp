#include "server/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <string_view>
#include <unordered_map>

#include <asio.hpp>

#include "server/nachricht.h"

namespace zb::server {

namespace {

using asio::ip::tcp;
using Uhr = std::chrono::steady_clock;

// A client that pipelines more requests than this without reading the replies is not one of
// ours; holding its replies forever would only let it eat memory.
constexpr std::size_t MAX_AUSGANG = 1024;
// Room for one read of requests beyond the bytes already held.
constexpr std::size_t EINGANG_FREI = 4096;

class Verbindung;

} // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    Impl(asio::io_context& io, Einstellungen e)
        : io(io), einstellungen(std::move(e)), acceptor(io), takt_timer(io), retry_timer(io),
          beginn(Uhr::now()),
          verwaltung(
              einstellungen.zeiten, einstellungen.seed,
              [this](int partie, const std::string& text) { log(partie, text); },
              einstellungen.bot_stufe) {}

    void log(int partie, const std::string& text) const {
        std::string zeile = log_zeile(partie, text);
        if (einstellungen.log_ausgabe) {
            einstellungen.log_ausgabe(zeile);
        } else {
            std::cerr << zeile << '\n' << std::flush;
        }
    }

    std::int64_t jetzt() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - beginn).count();
    }

    void annehmen();
    void plane_takt();
    void stoppe();

    asio::io_context& io;
    Einstellungen einstellungen;
    tcp::acceptor acceptor;
    asio::steady_timer takt_timer;
    asio::steady_timer retry_timer;
    std::optional<std::int64_t> geplant; // the deadline takt_timer waits for
    Uhr::time_point beginn;
    Verwaltung verwaltung;
    std::unordered_map<VerbindungsId, std::shared_ptr<Verbindung>> verbindungen;
    VerbindungsId naechste_id = 1;
    bool gestoppt = false;
};

namespace {

class Verbindung : public std::enable_shared_from_this<Verbindung> {
  public:
    Verbindung(Server::Impl& server, VerbindungsId id, tcp::socket socket)
        : server_(server), id_(id), socket_(std::move(socket)), stille_timer_(server.io) {}

    void start() {
        frist_ = Uhr::now() + server_.einstellungen.stille;
        wache();
        lies();
    }

    // Closes without telling the game (used when the whole server stops).
    void kappe() {
        offen_ = false;
        asio::error_code ec;
        stille_timer_.cancel();
        socket_.close(ec);
    }

  private:
    // Reads whatever has arrived into the free end of the input buffer: one receive takes a
    // header together with its payload (and any requests pipelined behind it).
    void lies() {
        if (anfang_ > 0) {
            // The handled frames go; a frame begun moves to the front.
            std::memmove(eingang_.data(), eingang_.data() + anfang_, ende_ - anfang_);
            ende_ -= anfang_;
            anfang_ = 0;
        }
        const std::size_t groesse = std::max(ende_ + EINGANG_FREI, gebraucht_);
        if (eingang_.size() < groesse) {
            eingang_.resize(groesse);
        }
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(eingang_.data() + ende_, eingang_.size() - ende_),
                                [self](const asio::error_code& ec, std::size_t n) {
                                    if (!self->offen_) {
                                        return;
                                    }
                                    if (ec) {
                                        self->schliesse();
                                        return;
                                    }
                                    self->ende_ += n;
                                    self->frist_ = Uhr::now() + self->server_.einstellungen.stille;
                                    if (self->verarbeite_eingang()) {
                                        self->lies();
                                    }
                                });
    }

    // Handles every complete frame in the input buffer, in order; false when the connection is
    // done reading.
    bool verarbeite_eingang() {
        gebraucht_ = 0;
        while (ende_ - anfang_ >= 4) {
            const auto* kopf = reinterpret_cast<const unsigned char*>(eingang_.data() + anfang_);
            const std::uint32_t laenge = lese_kopf(kopf);
            if (laenge > MAX_NUTZLAST) {
                // Refused before reading: the rest of the stream cannot be trusted anyway.
                fehler("frame of " + std::to_string(laenge) + " bytes, over the limit of " +
                       std::to_string(MAX_NUTZLAST));
                return false;
            }
            if (ende_ - anfang_ - 4 < laenge) {
                gebraucht_ = 4 + std::size_t{laenge}; // the next read must have room for it
                break;
            }
            const std::string_view nutzlast(eingang_.data() + anfang_ + 4, laenge);
            anfang_ += 4 + std::size_t{laenge};
            if (!verarbeite(nutzlast)) {
                return false;
            }
        }
        return true;
    }

    // Handles one payload; false when the connection is done reading.
    bool verarbeite(std::string_view nutzlast) {
        Gelesen g = lese_anfrage(nutzlast, !beigetreten_);
        if (!g.anfrage) {
            fehler(g.grund);
            return false;
        }
        const Anfrage& a = *g.anfrage;
        Verwaltung& v = server_.verwaltung;
        std::int64_t jetzt = server_.jetzt();
        switch (a.typ) {
        case Typ::Beitritt:
            beigetreten_ = true;
            sende(v.beitreten(id_, a.text, jetzt).antwort);
            break;
        case Typ::Zustand:
            sende(v.zustand(id_));
            return offen_; // a poll changes nothing; the timers stay as they are
        case Typ::Chat:
            sende(v.chat(id_, a.text, jetzt));
            break;
        case Typ::Start:
            sende(v.starten(id_, jetzt));
            break;
        case Typ::Wuerfeln:
            v.wuerfeln(id_, jetzt);
            break;
        case Typ::Zug:
            v.ziehen(id_, a.figur_idx, jetzt);
            break;
        }
        server_.plane_takt();
        return offen_ && !schliesst_;
    }

    void sende(Antwort daten) {
        if (!daten) {
            // Only possible if the game vanished under a connected player: nothing sensible
            // can be answered, and an unanswered request would hang the client.
            fehler("no game for this connection");
            return;
        }
        if (ausgang_.size() >= MAX_AUSGANG) {
            fehler("more than " + std::to_string(MAX_AUSGANG) + " replies unread");
            return;
        }
        Ausgang aus;
        schreibe_kopf(static_cast<std::uint32_t>(daten->size()), aus.kopf.data());
        aus.daten = std::move(daten);
        ausgang_.push_back(std::move(aus));
        if (!schreibt_) {
            schreibe();
        }
    }

    void schreibe() {
        schreibt_ = true;
        const Ausgang& aus = ausgang_.front();
        std::array<asio::const_buffer, 2> puffer = {asio::buffer(aus.kopf),
                                                    asio::buffer(*aus.daten)};
        auto self = shared_from_this();
        asio::async_write(socket_, puffer, [self](const asio::error_code& ec, std::size_t) {
            self->schreibt_ = false;
            if (!self->offen_) {
                return;
            }
            if (ec) {
                self->schliesse();
                return;
            }
            self->ausgang_.pop_front();
            if (!self->ausgang_.empty()) {
                self->schreibe();
            } else if (self->schliesst_) {
                self->schliesse();
            }
        });
    }

    // A protocol error: one log line, then the connection ends once the replies already owed
    // are written. Reading stops at once.
    void fehler(const std::string& grund) {
        if (schliesst_) {
            return;
        }
        schliesst_ = true;
        server_.log(server_.verwaltung.partie_von(id_),
                    "protocol error on connection " + std::to_string(id_) + ": " + grund);
        if (!schreibt_) {
            schliesse();
        }
    }

    void wache() {
        stille_timer_.expires_at(frist_);
        auto self = shared_from_this();
        stille_timer_.async_wait([self](const asio::error_code& ec) {
            if (ec || !self->offen_) {
                return;
            }
            if (Uhr::now() < self->frist_) {
                self->wache(); // something arrived meanwhile
                return;
            }
            self->server_.log(self->server_.verwaltung.partie_von(self->id_),
                              "drop connection " + std::to_string(self->id_) + ": silent for " +
                                  std::to_string(self->server_.einstellungen.stille.count()) +
                                  " ms");
            self->schliesse();
        });
    }

    void schliesse() {
        if (!offen_) {
            return;
        }
        kappe();
        auto self = shared_from_this(); // keeps this alive past the erase
        server_.verbindungen.erase(id_);
        if (beigetreten_) {
            server_.verwaltung.trennen(id_, server_.jetzt());
            server_.plane_takt();
        }
    }

    struct Ausgang {
        std::array<unsigned char, 4> kopf{};
        Antwort daten;
    };

    Server::Impl& server_;
    VerbindungsId id_;
    tcp::socket socket_;
    asio::steady_timer stille_timer_;
    Uhr::time_point frist_;
    // Received bytes are eingang_[0, ende_); those not handled yet start at anfang_. The buffer
    // grows to hold the longest frame begun so far.
    std::string eingang_;
    std::size_t anfang_ = 0;
    std::size_t ende_ = 0;
    std::size_t gebraucht_ = 0; // size of the frame begun at the front, once its header is in
    std::deque<Ausgang> ausgang_;
    bool beigetreten_ = false;
    bool schreibt_ = false;
    bool schliesst_ = false; // no more reading; close once the queue is written
    bool offen_ = true;
};

} // namespace

void Server::Impl::annehmen() {
    auto self = shared_from_this();
    acceptor.async_accept([self](const asio::error_code& ec, tcp::socket socket) {
        if (self->gestoppt) {
            return;
        }
        if (ec) {
            // Out of file descriptors and the like: wait a moment instead of spinning.
            self->log(0, "accept failed: " + ec.message());
            self->retry_timer.expires_after(std::chrono::milliseconds(100));
            self->retry_timer.async_wait([self](const asio::error_code& e) {
                if (!e && !self->gestoppt) {
                    self->annehmen();
                }
            });
            return;
        }
        asio::error_code ignoriert;
        socket.set_option(tcp::no_delay(true), ignoriert); // small replies must not wait
        VerbindungsId id = self->naechste_id++;
        auto v = std::make_shared<Verbindung>(*self, id, std::move(socket));
        self->verbindungen.emplace(id, v);
        v->start();
        self->annehmen();
    });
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
    takt_timer.async_wait([self](const asio::error_code& ec) {
        if (ec || self->gestoppt) {
            return;
        }
        self->geplant.reset();
        self->verwaltung.takt(self->jetzt());
        self->plane_takt();
    });
}

void Server::Impl::stoppe() {
    if (gestoppt) {
        return;
    }
    gestoppt = true;
    asio::error_code ec;
    acceptor.close(ec);
    takt_timer.cancel();
    retry_timer.cancel();
    auto alle = std::move(verbindungen);
    verbindungen.clear();
    for (auto& [id, v] : alle) {
        v->kappe();
    }
}

Server::Server(asio::io_context& io, Einstellungen einstellungen)
    : impl_(std::make_shared<Impl>(io, std::move(einstellungen))) {}

Server::~Server() {
    impl_->stoppe();
}

bool Server::starte(std::string& fehler) {
    Impl& s = *impl_;
    asio::error_code ec;
    auto adresse = asio::ip::make_address(s.einstellungen.listen, ec);
    if (ec) {
        fehler = "invalid listen address \"" + s.einstellungen.listen + "\"";
        return false;
    }
    tcp::endpoint ende(adresse, s.einstellungen.port);
    std::string wo = s.einstellungen.listen + ":" + std::to_string(s.einstellungen.port);
    // reuse_address only skips the TIME_WAIT of a previous run; a live listener still blocks.
    s.acceptor.open(ende.protocol(), ec);
    if (!ec) {
        s.acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        s.acceptor.bind(ende, ec);
    }
    if (!ec) {
        s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        fehler = "cannot listen on " + wo + ": " + ec.message();
        asio::error_code ignoriert;
        s.acceptor.close(ignoriert);
        return false;
    }
    s.log(0, "listening on " + s.einstellungen.listen + ":" + std::to_string(port()));
    s.annehmen();
    return true;
}

std::uint16_t Server::port() const {
    asio::error_code ec;
    auto ende = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ende.port();
}

void Server::stoppe() {
    impl_->stoppe();
}

std::string log_zeile(int partie, const std::string& text) {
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

void hebe_dateilimit() {
    rlimit grenze{};
    if (getrlimit(RLIMIT_NOFILE, &grenze) == 0 && grenze.rlim_cur < grenze.rlim_max) {
        grenze.rlim_cur = grenze.rlim_max;
        setrlimit(RLIMIT_NOFILE, &grenze);
    }
}

} // namespace zb::server

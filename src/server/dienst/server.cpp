// SPDX-License-Identifier: MIT
#include "server/dienst/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio.hpp>

#include "server/spiel/analyse.h"
#include "server/dienst/nachricht.h"
#include "server/dienst/netz.h"
#include "server/speicher/speicher.h"

namespace zb::server {

namespace {

using boost::asio::ip::tcp;
using Uhr = std::chrono::steady_clock;

// Room for one read of requests beyond the bytes already held.
constexpr std::size_t EINGANG_FREI = 4096;
// Frames of one connection handled in one turn before the other connections get theirs: a peer
// that pipelines thousands of requests must not hold everybody else up meanwhile.
constexpr int RAHMEN_JE_RUNDE = 32;
// Due games handled in one turn of the game timer; the rest follow in the next turn, after the
// connections that are ready meanwhile.
constexpr std::size_t SPIELE_JE_TAKT = 16;
// Refused connections and failed accepts are logged at most this often per address (or, for
// failed accepts and the server's own limit, at all), so a flood cannot fill the log.
constexpr auto LOG_ABSTAND = std::chrono::minutes(1);
// Remembered addresses for the rate limit above; beyond this, entries older than the limit go.
// The event log's per-network limit remembers as many networks and shares one limit beyond.
constexpr std::size_t MAX_GEMERKTE_ADRESSEN = 4096;
// A write of the state file that failed is tried again after this pause, doubled after each
// further failure up to the longest.
constexpr auto ERSTE_SCHREIBPAUSE = std::chrono::seconds(1);
constexpr auto LAENGSTE_SCHREIBPAUSE = std::chrono::seconds(60);
// Finished games past their keeping time leave the file in batches this small, one batch per
// turn of the loop, so that no request waits behind a long delete; while batches come back
// full the next follows at once, otherwise after AUFRAEUM_PAUSE.
constexpr std::size_t AUFRAEUM_JE_TAKT = 16;
constexpr auto AUFRAEUM_PAUSE = std::chrono::seconds(60);
// A finished game's analysis runs a few human moves per turn of the loop (half a millisecond
// each at most, measured), so that players' requests are served in between; games waiting for
// theirs are read from the file this many at a time.
constexpr std::size_t ANALYSE_ZUEGE_JE_RUNDE = 4;
constexpr std::size_t ANALYSE_NACHSCHUB = 100;
// Finished games kept in memory for the state file while writing fails, each some 75 KB with
// its log; beyond, the oldest record is given up.
constexpr std::size_t MAX_UNGESICHERT_BEENDET = 256;
constexpr std::int64_t MS_PRO_TAG = 86400000;

std::int64_t wanduhr_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The manager's rules with the wall clock at its time 0 (now), for the games' logs.
Vorgaben mit_wanduhr(Vorgaben v) {
    v.wanduhr_ab_ms = wanduhr_ms();
    return v;
}

// How often the loop's lag is measured (see plane_verzug).
constexpr auto VERZUG_TAKT = std::chrono::milliseconds(100);

double sekunden_seit(Uhr::time_point beginn) {
    return std::chrono::duration<double>(Uhr::now() - beginn).count();
}

Anfrageart art_von(Typ t) {
    switch (t) {
    case Typ::Beitritt:
        return Anfrageart::Beitritt;
    case Typ::Zustand:
        return Anfrageart::Zustand;
    case Typ::Chat:
        return Anfrageart::Chat;
    case Typ::Start:
        return Anfrageart::Start;
    case Typ::Wuerfeln:
        return Anfrageart::Wuerfeln;
    case Typ::Zug:
        return Anfrageart::Zug;
    }
    return Anfrageart::Ungueltig;
}

// A log line that repeats only once a minute: how many were left out since, if any.
struct SeltenesLog {
    std::optional<Uhr::time_point> zuletzt;
    std::size_t ausgelassen = 0;

    // True when the line is due now; `zusatz` then says how many were left out meanwhile.
    bool faellig(Uhr::time_point jetzt, std::string& zusatz) {
        if (zuletzt && jetzt - *zuletzt < LOG_ABSTAND) {
            ++ausgelassen;
            return false;
        }
        zusatz = ausgelassen ? " (" + std::to_string(ausgelassen) + " more since the last line)"
                             : std::string();
        zuletzt = jetzt;
        ausgelassen = 0;
        return true;
    }
};

// The event log's lines of one network within the current minute.
struct LogKonto {
    std::size_t zeilen = 0;      // written
    std::size_t ausgelassen = 0; // held back, summed up at the end of the minute
};

class Verbindung;

} // namespace

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    Impl(boost::asio::io_context& io, Einstellungen e)
        : io(io), einstellungen(std::move(e)), acceptor(io), takt_timer(io), retry_timer(io),
          log_timer(io), schreib_timer(io), leerlauf_timer(io), verzug_timer(io),
          aufraeum_timer(io), beginn(Uhr::now()),
          verwaltung(
              mit_wanduhr(einstellungen.vorgaben), einstellungen.seed,
              [this](PartieNr partie, const std::string& text, const std::string& netz) {
                  log(partie, text, netz);
              },
              einstellungen.bot_stufe) {
        // Each bot's choice of a move is timed for the figures; the manager reads no clock.
        verwaltung.miss_bots([this](const std::function<bool()>& entscheidung) {
            const Uhr::time_point anfang = Uhr::now();
            const bool ergebnis = entscheidung();
            messwerte.bot_denkzeit.zaehle(sekunden_seit(anfang));
            return ergebnis;
        });
    }

    // One event for the log. `netz` is the network of the peer that caused it; its lines
    // beyond the per-minute limit are held back and summed up.
    void log(PartieNr partie, const std::string& text, const std::string& netz = {}) {
        if (!netz.empty() && !log_erlaubt(netz)) {
            return;
        }
        schreibe_log(log_zeile(partie, text));
    }

    void schreibe_log(const std::string& zeile) const {
        if (einstellungen.log_ausgabe) {
            einstellungen.log_ausgabe(zeile);
        } else {
            std::cerr << zeile << '\n' << std::flush;
        }
    }

    std::string netz(const std::string& adresse) const {
        return netz_von(adresse, einstellungen.vorgaben.ipv6_praefix);
    }

    std::int64_t jetzt() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - beginn).count();
    }

    void annehmen();
    void nimm_an(tcp::socket socket);
    void weise_ab(tcp::socket& socket, const std::string& adresse, const std::string& grund,
                  SeltenesLog& gemeldet);
    SeltenesLog& gemeldet_fuer(const std::string& adresse);
    bool log_erlaubt(const std::string& netz);
    void log_minute();
    void plane_takt();
    void takt();
    void stoppe();
    void sichere();
    void sichere_partie(PartieNr n);
    void plane_schreibversuch();
    void plane_leerlauf();
    void plane_verzug(Uhr::time_point soll);
    void plane_aufraeumen(Uhr::duration pause);
    std::optional<std::size_t> raeume_auf(std::size_t hoechstens);
    void analysiere_spaeter(PartieNr n);
    void plane_analyse();
    void analysiere_stueck();
    bool naechste_analyse();
    void zaehle(Anfrageart a) { messwerte.zaehle(a); }
    void zaehle(Abweisungsgrund g) { messwerte.zaehle(g); }
    bool oeffne_port(std::string& fehler);
    bool lade(std::string& fehler);
    void ende_verbindung(VerbindungsId id, const std::string& netz);
    void schulde(VerbindungsId id, std::size_t vorher, std::size_t nachher);
    void halte_budget();

    boost::asio::io_context& io;
    Einstellungen einstellungen;
    tcp::acceptor acceptor;
    boost::asio::steady_timer takt_timer;
    boost::asio::steady_timer retry_timer;
    boost::asio::steady_timer log_timer;      // sums up the held-back log lines once a minute
    boost::asio::steady_timer schreib_timer;  // tries failed writes of the state file again
    boost::asio::steady_timer leerlauf_timer; // stops the server once nobody has played for a while
    boost::asio::steady_timer verzug_timer;   // measures how late the loop runs a due timer
    boost::asio::steady_timer aufraeum_timer; // takes finished games past their time off the file
    std::optional<std::int64_t> geplant;      // the deadline takt_timer waits for
    Uhr::time_point beginn;
    Verwaltung verwaltung;
    std::unique_ptr<Speicher> speicher; // none when games live in memory only
    Messwerte messwerte;
    std::function<void(const std::vector<PartieNr>&)> beobachter; // see Server::bei_aenderung
    // Finished games whose analysis is still to be made, the next first; the one under way; and
    // those whose log did not replay (said once in the log, not tried again in this run).
    std::deque<PartieNr> zu_analysieren;
    std::optional<std::pair<PartieNr, Analyselauf>> analyse;
    std::unordered_set<PartieNr> nicht_analysierbar;
    bool analyse_geplant = false;
    std::unordered_set<PartieNr> schreibfehler;      // games whose last write failed, logged once
    std::map<PartieNr, Partie> ungesichert_beendet;  // finished games the file does not have yet
    Uhr::duration schreibpause = ERSTE_SCHREIBPAUSE; // before the next try of those
    bool schreibversuch_geplant = false;
    std::unordered_map<VerbindungsId, std::shared_ptr<Verbindung>> verbindungen;
    // Replies owed and not yet written, in bytes: in all, and by connection (those owing a share
    // of the budget or more, see schulde), the largest last.
    std::size_t ausgang_gesamt = 0;
    std::set<std::pair<std::size_t, VerbindungsId>> schuldner;
    std::unordered_map<std::string, std::size_t> pro_adresse; // open connections by network
    std::unordered_map<std::string, SeltenesLog> abgewiesen;  // refusals logged, by network
    std::unordered_map<std::string, LogKonto> log_konten;     // this minute's lines, by network
    LogKonto andere_netze; // networks beyond those remembered share one account
    bool log_timer_laeuft = false;
    SeltenesLog andere_gemeldet;          // refusals of addresses beyond those remembered
    Uhr::time_point naechstes_aufraeumen; // of the remembered addresses
    SeltenesLog voll_gemeldet;            // the server's own limit
    SeltenesLog annahme_gemeldet;         // failed accepts
    VerbindungsId naechste_id = 1;
    bool gestoppt = false;
};

namespace {

class Verbindung : public std::enable_shared_from_this<Verbindung> {
  public:
    Verbindung(Server::Impl& server, VerbindungsId id, tcp::socket socket, std::string adresse,
               std::string netz)
        : server_(server), id_(id), socket_(std::move(socket)), stille_timer_(server.io),
          adresse_(std::move(adresse)), netz_(std::move(netz)) {}

    void start() {
        frist_ = Uhr::now() + server_.einstellungen.stille;
        wache();
        lies();
    }

    const std::string& adresse() const { return adresse_; }
    const std::string& netz() const { return netz_; }

    // Closes without telling the game (used when the whole server stops).
    void kappe() {
        offen_ = false;
        boost::system::error_code ec;
        stille_timer_.cancel();
        socket_.close(ec);
        // What it was owed goes at once; a write under way keeps its buffer until its handler
        // has run.
        while (ausgang_.size() > (schreibt_ ? 1u : 0u)) {
            ausgang_.pop_back();
        }
        schulde(0);
    }

    // Drops the connection for owing too much (the server's budget of unwritten replies).
    void verwerfe(const std::string& grund) {
        server_.log(server_.verwaltung.partie_von(id_),
                    "drop connection " + std::to_string(id_) + ": " + grund, netz_);
        schliesst_ = true;
        schliesse();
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
        socket_.async_read_some(
            boost::asio::buffer(eingang_.data() + ende_, eingang_.size() - ende_),
            [self](const boost::system::error_code& ec, std::size_t n) {
                if (!self->offen_) {
                    return;
                }
                if (ec) {
                    self->schliesse();
                    return;
                }
                self->ende_ += n;
                self->frist_ = Uhr::now() + self->server_.einstellungen.stille;
                if (self->verarbeite_sicher()) {
                    self->weiter();
                }
            });
    }

    // Reads on, or, when this turn's share of frames is used up, lets the other connections
    // have their turn first and handles the rest of the buffer afterwards.
    void weiter() {
        if (!nachgeben_) {
            lies();
            return;
        }
        nachgeben_ = false;
        auto self = shared_from_this();
        boost::asio::post(server_.io, [self] {
            if (self->offen_ && self->verarbeite_sicher()) {
                self->weiter();
            }
        });
    }

    // Whatever goes wrong inside one connection's handling ends that connection only: the
    // others, and the games, are served on.
    bool verarbeite_sicher() {
        std::string was;
        try {
            return verarbeite_eingang();
        } catch (const std::exception& e) {
            was = e.what();
        } catch (...) {
            was = "unknown exception";
        }
        server_.log(0,
                    "internal error on connection " + std::to_string(id_) + ": " + was +
                        "; the connection is closed",
                    netz_);
        schliesse();
        return false;
    }

    // Handles every complete frame in the input buffer, in order; false when the connection is
    // done reading. Once the connection is to close, nothing more it sent is applied.
    bool verarbeite_eingang() {
        gebraucht_ = 0;
        bool ganzer_rahmen = false;
        for (int n = 0; offen_ && !schliesst_ && ende_ - anfang_ >= 4; ++n) {
            if (n == RAHMEN_JE_RUNDE) {
                nachgeben_ = true;
                return true;
            }
            const auto* kopf = reinterpret_cast<const unsigned char*>(eingang_.data() + anfang_);
            const std::uint32_t laenge = lese_kopf(kopf);
            if (laenge > MAX_NUTZLAST) {
                // Refused before reading: the rest of the stream cannot be trusted anyway.
                server_.zaehle(Abweisungsgrund::RahmenZuGross);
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
            ganzer_rahmen = true;
            if (!verarbeite(nutzlast)) {
                return false;
            }
        }
        // A frame begun must be whole within the frame limit of its first byte, so a peer
        // that trickles bytes cannot hold a connection open for ever.
        if (ende_ == anfang_) {
            rahmen_frist_.reset();
        } else if (ganzer_rahmen || !rahmen_frist_) {
            rahmen_frist_ = Uhr::now() + server_.einstellungen.rahmen_frist;
            wache();
        }
        return offen_ && !schliesst_;
    }

    // Handles one payload; false when the connection is done reading.
    bool verarbeite(std::string_view nutzlast) {
        Gelesen g = lese_anfrage(nutzlast, !beigetreten_);
        if (!g.anfrage) {
            server_.zaehle(Anfrageart::Ungueltig);
            server_.zaehle(Abweisungsgrund::Fehlerhaft);
            fehler(g.grund);
            return false;
        }
        const Anfrage& a = *g.anfrage;
        server_.zaehle(art_von(a.typ));
        Verwaltung& v = server_.verwaltung;
        std::int64_t jetzt = server_.jetzt();
        if (a.typ == Typ::Zustand) {
            sende(v.zustand(id_));
            return offen_ && !schliesst_; // a poll changes nothing: no write, no timer
        }
        if ((a.typ == Typ::Chat || a.typ == Typ::Start) && !antwort_passt(a)) {
            return false;
        }
        Antwort antwort;
        switch (a.typ) {
        case Typ::Beitritt:
            beigetreten_ = true;
            antwort = v.beitreten(id_, a.text, adresse_, jetzt).antwort;
            break;
        case Typ::Chat: {
            // A line that cleaning leaves empty is dropped by design; any other that adds no
            // line was over the chat rate.
            const Partie* p = v.partie(v.partie_von(id_));
            const std::uint64_t zeilen = p ? p->chat_zaehler : 0;
            antwort = v.chat(id_, a.text, jetzt);
            p = v.partie(v.partie_von(id_));
            if (p && p->chat_zaehler == zeilen && !saeubere(a.text, MAX_CHAT).empty()) {
                server_.zaehle(Abweisungsgrund::ChatZuOft);
            }
            break;
        }
        case Typ::Start:
            antwort = v.starten(id_, jetzt);
            break;
        case Typ::Wuerfeln:
            v.wuerfeln(id_, jetzt);
            break;
        case Typ::Zug:
            v.ziehen(id_, a.figur_idx, jetzt);
            break;
        case Typ::Zustand:
            break;
        }
        // On disk before anybody hears of it: a reply (or a later poll) that shows the change
        // must never get ahead of the change's write.
        server_.sichere();
        if (a.typ == Typ::Beitritt || a.typ == Typ::Chat || a.typ == Typ::Start) {
            sende(std::move(antwort));
        }
        server_.plane_takt();
        return offen_ && !schliesst_;
    }

    // Whether the reply to a chat line or a start still fits within what the connection may
    // owe; if not, the connection goes and the request is not applied. The reply is the game's
    // record, longer by the new chat line at most (escaped, with the name).
    bool antwort_passt(const Anfrage& a) {
        Antwort jetzt = server_.verwaltung.zustand(id_);
        std::size_t groesse = 4 + (jetzt ? jetzt->size() : 0);
        if (a.typ == Typ::Chat) {
            groesse += 2 * a.text.size() + 256;
        }
        if (ausgang_bytes_ + groesse <= server_.einstellungen.max_ausgang_bytes) {
            return true;
        }
        zu_viel_geschuldet(groesse);
        return false;
    }

    // A peer that does not read its replies: they would only pile up in memory. It goes at
    // once, with whatever it was owed.
    void zu_viel_geschuldet(std::size_t groesse) {
        server_.zaehle(Abweisungsgrund::Rueckstand);
        verwerfe(std::to_string(ausgang_bytes_) + " bytes of replies unread, " +
                 std::to_string(groesse) + " more would pass the limit of " +
                 std::to_string(server_.einstellungen.max_ausgang_bytes));
    }

    void sende(Antwort daten) {
        if (!daten) {
            // Only possible if the game vanished under a connected player: nothing sensible
            // can be answered, and an unanswered request would hang the client.
            fehler("no game for this connection");
            return;
        }
        const std::size_t groesse = 4 + daten->size();
        if (ausgang_bytes_ + groesse > server_.einstellungen.max_ausgang_bytes) {
            zu_viel_geschuldet(groesse);
            return;
        }
        Ausgang aus;
        schreibe_kopf(static_cast<std::uint32_t>(daten->size()), aus.kopf.data());
        aus.daten = std::move(daten);
        if (ausgang_.empty()) {
            schuld_seit_ = Uhr::now(); // the send time-out counts from the oldest reply owed
        }
        ausgang_.push_back(std::move(aus));
        schulde(ausgang_bytes_ + groesse);
        if (!schreibt_) {
            schreibe();
        }
        server_.halte_budget(); // may drop this connection or another
    }

    // Keeps the server's account of what each connection owes in step with this one's.
    void schulde(std::size_t bytes) {
        server_.schulde(id_, ausgang_bytes_, bytes);
        ausgang_bytes_ = bytes;
    }

    void schreibe() {
        schreibt_ = true;
        const Ausgang& aus = ausgang_.front();
        std::array<boost::asio::const_buffer, 2> puffer = {boost::asio::buffer(aus.kopf),
                                                           boost::asio::buffer(*aus.daten)};
        auto self = shared_from_this();
        boost::asio::async_write(
            socket_, puffer, [self](const boost::system::error_code& ec, std::size_t) {
                self->schreibt_ = false;
                if (!self->offen_) {
                    return;
                }
                if (ec) {
                    self->schliesse();
                    return;
                }
                self->schulde(self->ausgang_bytes_ - (4 + self->ausgang_.front().daten->size()));
                self->ausgang_.pop_front();
                self->schuld_seit_ = Uhr::now(); // the peer reads: the send time-out starts over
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
                    "protocol error on connection " + std::to_string(id_) + ": " + grund, netz_);
        if (!schreibt_) {
            schliesse();
        }
    }

    // One timer per connection, set for whichever comes first: the silence limit, the deadline
    // of a frame begun, or the next look at the send time-out. That look comes every third of
    // the time-out, so a peer that stops reading is found within 4/3 of it without touching
    // the timer for every reply.
    void wache() {
        Uhr::time_point wann = rahmen_frist_ ? std::min(frist_, *rahmen_frist_) : frist_;
        wann = std::min(wann, Uhr::now() + server_.einstellungen.sende_frist / 3);
        stille_timer_.expires_at(wann);
        auto self = shared_from_this();
        stille_timer_.async_wait([self](const boost::system::error_code& ec) {
            if (ec || !self->offen_) {
                return; // cancelled (a new deadline came) or closed
            }
            const Uhr::time_point jetzt = Uhr::now();
            std::string grund;
            const auto& e = self->server_.einstellungen;
            if (self->rahmen_frist_ && jetzt >= *self->rahmen_frist_) {
                self->server_.zaehle(Abweisungsgrund::Rahmenfrist);
                grund =
                    "a frame not whole within " + std::to_string(e.rahmen_frist.count()) + " ms";
            } else if (!self->ausgang_.empty() && jetzt - self->schuld_seit_ >= e.sende_frist) {
                self->server_.zaehle(Abweisungsgrund::Sendefrist);
                grund = std::to_string(self->ausgang_bytes_) +
                        " bytes of replies owed, none taken for " +
                        std::to_string(e.sende_frist.count()) + " ms";
            } else if (jetzt >= self->frist_) {
                self->server_.zaehle(Abweisungsgrund::Stille);
                grund = "silent for " + std::to_string(self->server_.einstellungen.stille.count()) +
                        " ms";
            } else {
                self->wache(); // something arrived meanwhile
                return;
            }
            self->server_.log(self->server_.verwaltung.partie_von(self->id_),
                              "drop connection " + std::to_string(self->id_) + ": " + grund,
                              self->netz_);
            self->schliesse();
        });
    }

    void schliesse() {
        if (!offen_) {
            return;
        }
        kappe();
        auto self = shared_from_this(); // keeps this alive past the erase
        server_.ende_verbindung(id_, netz_);
        if (beigetreten_) {
            try {
                server_.verwaltung.trennen(id_, server_.jetzt());
                server_.sichere();
            } catch (const std::exception& e) {
                server_.log(
                    0, "internal error closing connection " + std::to_string(id_) + ": " + e.what(),
                    netz_);
            }
            server_.plane_takt();
            server_.plane_leerlauf();
        }
    }

    struct Ausgang {
        std::array<unsigned char, 4> kopf{};
        Antwort daten;
    };

    Server::Impl& server_;
    VerbindungsId id_;
    tcp::socket socket_;
    boost::asio::steady_timer stille_timer_;
    std::string adresse_; // the peer's IP address, which a left seat goes back to
    std::string netz_;    // its network, by which the limits count
    Uhr::time_point frist_;
    Uhr::time_point schuld_seit_; // since when the oldest reply owed waits, or the last was taken
    // Received bytes are eingang_[0, ende_); those not handled yet start at anfang_. The buffer
    // grows to hold the longest frame begun so far.
    std::string eingang_;
    std::size_t anfang_ = 0;
    std::size_t ende_ = 0;
    std::size_t gebraucht_ = 0; // size of the frame begun at the front, once its header is in
    std::deque<Ausgang> ausgang_;
    std::size_t ausgang_bytes_ = 0; // header and payload of every reply not yet written
    std::optional<Uhr::time_point> rahmen_frist_; // a frame begun must be whole by then
    bool beigetreten_ = false;
    bool nachgeben_ = false; // frames are left in the buffer for the next turn
    bool schreibt_ = false;
    bool schliesst_ = false; // no more reading; close once the queue is written
    bool offen_ = true;
};

} // namespace

void Server::Impl::annehmen() {
    auto self = shared_from_this();
    acceptor.async_accept([self](const boost::system::error_code& ec, tcp::socket socket) {
        if (self->gestoppt) {
            return;
        }
        if (ec) {
            // Out of file descriptors and the like: wait a moment instead of spinning, and say
            // so once a minute, not ten times a second.
            std::string zusatz;
            if (self->annahme_gemeldet.faellig(Uhr::now(), zusatz)) {
                self->log(0, "accept failed: " + ec.message() + zusatz);
            }
            self->retry_timer.expires_after(std::chrono::milliseconds(100));
            self->retry_timer.async_wait([self](const boost::system::error_code& e) {
                if (!e && !self->gestoppt) {
                    self->annehmen();
                }
            });
            return;
        }
        self->nimm_an(std::move(socket));
        self->annehmen();
    });
}

// A new connection, unless it is one too many for the server or for its network.
void Server::Impl::nimm_an(tcp::socket socket) {
    std::string adresse = adresse_von(socket);
    std::string von = netz(adresse);
    if (verbindungen.size() >= einstellungen.max_verbindungen) {
        zaehle(Abweisungsgrund::ServerVoll);
        weise_ab(socket, adresse,
                 "the server holds " + std::to_string(einstellungen.max_verbindungen) +
                     " connections",
                 voll_gemeldet);
        return;
    }
    std::size_t& von_hier = pro_adresse[von];
    if (von_hier >= einstellungen.max_pro_adresse) {
        zaehle(Abweisungsgrund::NetzVoll);
        const std::string grund =
            std::to_string(einstellungen.max_pro_adresse) + " connections from its network " + von;
        weise_ab(socket, adresse, grund, gemeldet_fuer(von));
        return;
    }
    ++von_hier;
    boost::system::error_code ignoriert;
    socket.set_option(tcp::no_delay(true), ignoriert); // small replies must not wait
    if (einstellungen.sende_puffer > 0) {
        socket.set_option(boost::asio::socket_base::send_buffer_size(einstellungen.sende_puffer),
                          ignoriert);
    }
    VerbindungsId id = naechste_id++;
    auto v = std::make_shared<Verbindung>(*this, id, std::move(socket), std::move(adresse),
                                          std::move(von));
    verbindungen.emplace(id, v);
    ++messwerte.verbindungen_angenommen;
    messwerte.verbindungen_offen = verbindungen.size();
    v->start();
}

// The rate limit of the refusal lines of one network. The networks remembered are bounded: when
// they are too many, those quiet for a minute go (at most once a second, so a flood from many
// networks costs no scan per connection), and meanwhile new networks share one limit.
SeltenesLog& Server::Impl::gemeldet_fuer(const std::string& netz) {
    auto it = abgewiesen.find(netz);
    if (it != abgewiesen.end()) {
        return it->second;
    }
    const Uhr::time_point jetzt = Uhr::now();
    if (abgewiesen.size() >= MAX_GEMERKTE_ADRESSEN && jetzt >= naechstes_aufraeumen) {
        naechstes_aufraeumen = jetzt + std::chrono::seconds(1);
        std::erase_if(abgewiesen, [&](const auto& e) {
            return !e.second.zuletzt || jetzt - *e.second.zuletzt >= LOG_ABSTAND;
        });
    }
    if (abgewiesen.size() >= MAX_GEMERKTE_ADRESSEN) {
        return andere_gemeldet;
    }
    return abgewiesen[netz];
}

void Server::Impl::weise_ab(tcp::socket& socket, const std::string& adresse,
                            const std::string& grund, SeltenesLog& gemeldet) {
    std::string zusatz;
    if (gemeldet.faellig(Uhr::now(), zusatz)) {
        log(0, "refused a connection from " + adresse + ": " + grund + zusatz);
    }
    boost::system::error_code ignoriert;
    socket.close(ignoriert); // after the line: whoever sees the close finds it logged
}

void Server::Impl::ende_verbindung(VerbindungsId id, const std::string& netz) {
    verbindungen.erase(id);
    messwerte.verbindungen_offen = verbindungen.size();
    auto it = pro_adresse.find(netz);
    if (it != pro_adresse.end() && --it->second == 0) {
        pro_adresse.erase(it);
    }
}

// Only connections that owe at least the budget's share of one connection are filed as debtors:
// a client that reads owes nothing for long, so the hot path of a poll touches no set. Those
// below the share cannot pass the budget together, so when it is passed the largest debtor is
// always filed.
void Server::Impl::schulde(VerbindungsId id, std::size_t vorher, std::size_t nachher) {
    const std::size_t anteil =
        std::max<std::size_t>(1, einstellungen.max_ausgang_gesamt / einstellungen.max_verbindungen);
    if (vorher >= anteil) {
        schuldner.erase({vorher, id});
    }
    if (nachher >= anteil) {
        schuldner.insert({nachher, id});
    }
    ausgang_gesamt = ausgang_gesamt - vorher + nachher;
}

// Replies owed to all connections together stay within the budget: past it, the connection
// that owes most goes first, since it is the one that reads least (or not at all).
void Server::Impl::halte_budget() {
    while (ausgang_gesamt > einstellungen.max_ausgang_gesamt && !schuldner.empty()) {
        auto [bytes, id] = *schuldner.rbegin();
        auto it = verbindungen.find(id);
        if (it == verbindungen.end()) {
            schuldner.erase(std::prev(schuldner.end())); // cannot happen; never loop on it
            ausgang_gesamt -= bytes;
            continue;
        }
        auto v = it->second; // alive until its close is done
        const std::size_t gesamt = ausgang_gesamt;
        zaehle(Abweisungsgrund::Budget);
        v->verwerfe(std::to_string(bytes) + " bytes of replies unread, the most of any; " +
                    std::to_string(gesamt) + " owed in all pass the budget of " +
                    std::to_string(einstellungen.max_ausgang_gesamt));
        if (schuldner.erase({bytes, id}) > 0) {
            ausgang_gesamt -= bytes; // a close always settles the account; never loop on one
        }
    }
}

// Whether one more line of this network may go to the log this minute. The networks counted
// are bounded like the refusal lines': beyond, new ones share one account.
bool Server::Impl::log_erlaubt(const std::string& netz) {
    auto it = log_konten.find(netz);
    LogKonto& konto = it != log_konten.end()                       ? it->second
                      : log_konten.size() >= MAX_GEMERKTE_ADRESSEN ? andere_netze
                                                                   : log_konten[netz];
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
    if (konto.zeilen < einstellungen.log_zeilen_pro_netz) {
        ++konto.zeilen;
        return true;
    }
    ++konto.ausgelassen;
    return false;
}

// The end of a minute of the event log: one line for each network with lines held back, then
// every network starts the next minute afresh.
void Server::Impl::log_minute() {
    log_timer_laeuft = false;
    for (const auto& [netz, konto] : log_konten) {
        if (konto.ausgelassen > 0) {
            schreibe_log(log_zeile(0, "… " + std::to_string(konto.ausgelassen) +
                                          " more lines from " + netz));
        }
    }
    if (andere_netze.ausgelassen > 0) {
        schreibe_log(log_zeile(0, "… " + std::to_string(andere_netze.ausgelassen) +
                                      " more lines from other networks"));
    }
    log_konten.clear();
    andere_netze = {};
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

// Brings the state file in step with every game changed since the last call, each on its own:
// one game's failed write holds up no other game's.
void Server::Impl::sichere() {
    std::vector<PartieNr> nummern = verwaltung.nimm_geaenderte();
    if (speicher) {
        for (PartieNr n : nummern) {
            sichere_partie(n);
        }
        if (!schreibfehler.empty()) {
            plane_schreibversuch();
        }
    }
    if (beobachter && !nummern.empty()) {
        beobachter(nummern);
    }
}

// Writes one game, or takes it off the file once it is finished or given up. A failure is
// logged once; the game is tried again at its next change and by plane_schreibversuch.
void Server::Impl::sichere_partie(PartieNr n) {
    std::string fehler;
    bool ok = false;
    const Uhr::time_point beginn_schreiben = Uhr::now();
    try {
        const Partie* p = verwaltung.partie(n);
        if (!p) {
            auto kopie = ungesichert_beendet.find(n);
            p = kopie == ungesichert_beendet.end() ? nullptr : &kopie->second;
        }
        // Only started games are kept; a given-up one leaves the file, and so does a finished
        // one unless finished games are kept (then the storage keeps it when the game goes).
        bool behalten =
            p && p->gestartet && (!p->spiel.beendet || einstellungen.beendete_behalten_tage > 0);
        ok = behalten ? speicher->schreibe(*p, fehler) : speicher->entferne(n, fehler);
        if (ok) {
            ungesichert_beendet.erase(n);
        } else if (behalten && p->spiel.beendet && verwaltung.partie(n)) {
            // The manager lets a finished game go once its humans have left; until the file
            // has it, a copy keeps its record for the next try.
            if (ungesichert_beendet.size() >= MAX_UNGESICHERT_BEENDET &&
                !ungesichert_beendet.contains(n)) {
                log(ungesichert_beendet.begin()->first,
                    "the finished game's record is lost: too many games wait for the state file");
                schreibfehler.erase(ungesichert_beendet.begin()->first);
                ungesichert_beendet.erase(ungesichert_beendet.begin());
            }
            ungesichert_beendet.insert_or_assign(n, *p);
        }
    } catch (const std::exception& e) {
        fehler = std::string("internal error: ") + e.what();
    } catch (...) {
        fehler = "internal error";
    }
    ++messwerte.schreibvorgaenge;
    messwerte.schreibfehler += ok ? 0 : 1;
    messwerte.schreibdauer.zaehle(sekunden_seit(beginn_schreiben));
    if (ok) {
        if (schreibfehler.erase(n) > 0) {
            log(n, "state file written again");
        }
        const Partie* p = verwaltung.partie(n);
        if (p && p->spiel.beendet && einstellungen.beendete_behalten_tage > 0) {
            analysiere_spaeter(n);
        }
    } else if (schreibfehler.insert(n).second) {
        log(n, "cannot write the state file " + speicher->pfad() + ": " + fehler +
                   "; the game goes on in memory and the write is tried again");
    }
}

// Games whose write failed are tried again even when nothing else happens to them (a paused
// game may not change for half an hour), after a pause that doubles while the writes fail.
void Server::Impl::plane_schreibversuch() {
    if (schreibversuch_geplant || gestoppt) {
        return;
    }
    schreibversuch_geplant = true;
    schreib_timer.expires_after(schreibpause);
    auto self = shared_from_this();
    schreib_timer.async_wait([self](const boost::system::error_code& ec) {
        self->schreibversuch_geplant = false;
        if (ec || self->gestoppt) {
            return;
        }
        std::vector<PartieNr> offen(self->schreibfehler.begin(), self->schreibfehler.end());
        std::vector<PartieNr> geschrieben;
        for (PartieNr n : offen) {
            self->sichere_partie(n);
            if (!self->schreibfehler.contains(n)) {
                geschrieben.push_back(n);
            }
        }
        // Those who read the file (the ratings of finished games) learn that it has them now.
        if (self->beobachter && !geschrieben.empty()) {
            self->beobachter(geschrieben);
        }
        if (self->schreibfehler.empty()) {
            self->schreibpause = ERSTE_SCHREIBPAUSE;
            return;
        }
        self->schreibpause = std::min<Uhr::duration>(2 * self->schreibpause, LAENGSTE_SCHREIBPAUSE);
        self->plane_schreibversuch();
    });
}

// With an idle end set, the server stops once no human has been connected for that long. The
// timer is set whenever the last human leaves (and at the start); a join in between makes it
// find someone there and do nothing.
void Server::Impl::plane_leerlauf() {
    if (gestoppt || einstellungen.leerlauf_ende.count() <= 0) {
        return;
    }
    auto seit = verwaltung.ohne_menschen_seit();
    if (!seit) {
        return;
    }
    leerlauf_timer.expires_at(beginn + std::chrono::milliseconds(*seit) +
                              einstellungen.leerlauf_ende);
    auto self = shared_from_this();
    leerlauf_timer.async_wait([self](const boost::system::error_code& ec) {
        if (ec || self->gestoppt) {
            return;
        }
        auto leer_seit = self->verwaltung.ohne_menschen_seit();
        const auto frist = self->einstellungen.leerlauf_ende;
        if (!leer_seit || self->jetzt() - *leer_seit < frist.count()) {
            self->plane_leerlauf(); // somebody came (and maybe went) meanwhile
            return;
        }
        self->log(0, "no player connected for " +
                         (frist.count() % 1000 == 0 ? std::to_string(frist.count() / 1000) + " s"
                                                    : std::to_string(frist.count()) + " ms") +
                         ": stopping");
        self->stoppe();
        if (self->einstellungen.beim_selbst_stoppen) {
            self->einstellungen.beim_selbst_stoppen();
        }
    });
}

// A timer every VERZUG_TAKT, for the figures: how late the loop runs it is how long any ready
// event (a player's request, a due bot) waits behind the work before it. After a long stall the
// next one counts from now, so one stall is measured once, not as a burst of late timers.
void Server::Impl::plane_verzug(Uhr::time_point soll) {
    if (gestoppt) {
        return;
    }
    verzug_timer.expires_at(soll);
    auto self = shared_from_this();
    verzug_timer.async_wait([self, soll](const boost::system::error_code& ec) {
        if (ec || self->gestoppt) {
            return;
        }
        const Uhr::time_point jetzt = Uhr::now();
        self->messwerte.verzug.zaehle(std::chrono::duration<double>(jetzt - soll).count());
        self->plane_verzug(std::max(soll + VERZUG_TAKT, jetzt));
    });
}

// One batch of finished games past their keeping time off the file; the number, or nothing
// when the file refused (said in the log).
std::optional<std::size_t> Server::Impl::raeume_auf(std::size_t hoechstens) {
    const std::int64_t grenze =
        wanduhr_ms() - std::int64_t{einstellungen.beendete_behalten_tage} * MS_PRO_TAG;
    std::string fehler;
    auto weg = speicher->raeume_auf(grenze, hoechstens, fehler);
    if (!weg) {
        log(0, "cannot remove old finished games from " + speicher->pfad() + ": " + fehler);
    }
    return weg;
}

void Server::Impl::plane_aufraeumen(Uhr::duration pause) {
    if (gestoppt || !speicher || einstellungen.beendete_behalten_tage <= 0) {
        return;
    }
    aufraeum_timer.expires_after(pause);
    auto self = shared_from_this();
    aufraeum_timer.async_wait([self](const boost::system::error_code& ec) {
        if (ec || self->gestoppt) {
            return;
        }
        auto weg = self->raeume_auf(AUFRAEUM_JE_TAKT);
        self->plane_aufraeumen(weg && *weg == AUFRAEUM_JE_TAKT ? Uhr::duration::zero()
                                                               : AUFRAEUM_PAUSE);
    });
}

// A game just written as finished goes to the front: its players may look at it next.
void Server::Impl::analysiere_spaeter(PartieNr n) {
    if ((analyse && analyse->first == n) ||
        std::find(zu_analysieren.begin(), zu_analysieren.end(), n) != zu_analysieren.end()) {
        return;
    }
    zu_analysieren.push_front(n);
    plane_analyse();
}

void Server::Impl::plane_analyse() {
    if (analyse_geplant || gestoppt || !speicher) {
        return;
    }
    analyse_geplant = true;
    auto self = shared_from_this();
    boost::asio::post(io, [self] {
        self->analyse_geplant = false;
        if (!self->gestoppt) {
            self->analysiere_stueck();
        }
    });
}

// One step of the analyses: starting the next game's (reading and replaying its log) or a few
// moves of the one under way, and keeping it once done.
void Server::Impl::analysiere_stueck() {
    try {
        if (!analyse) {
            if (naechste_analyse()) {
                plane_analyse();
            }
            return;
        }
        auto& [n, lauf] = *analyse;
        if (!analysiere_weiter(lauf, ANALYSE_ZUEGE_JE_RUNDE)) {
            plane_analyse();
            return;
        }
        std::string fehler;
        if (!lauf.fehler.empty()) {
            nicht_analysierbar.insert(n);
            log(n, "cannot analyse the finished game: its log does not replay: " + lauf.fehler);
        } else if (!speicher->schreibe_analyse(n, lauf.ergebnis, fehler)) {
            // A game gone from the file meanwhile needs none; any other failure is tried again
            // at the next start.
            nicht_analysierbar.insert(n);
            log(n, "cannot keep the game's analysis: " + fehler);
        }
        analyse.reset();
        plane_analyse();
    } catch (const std::exception& e) {
        if (analyse) {
            nicht_analysierbar.insert(analyse->first);
        }
        analyse.reset();
        log(0, std::string("internal error in an analysis: ") + e.what());
        plane_analyse();
    }
}

// Starts the next game's analysis; false when none is left. The queue is filled from the file
// when empty, so that games finished before this run (or while it could not write) get theirs.
bool Server::Impl::naechste_analyse() {
    std::string fehler;
    if (zu_analysieren.empty()) {
        auto ohne = speicher->ohne_analyse(ANALYSE_NACHSCHUB + nicht_analysierbar.size(), fehler);
        if (!ohne) {
            log(0, "cannot read the games to analyse from " + speicher->pfad() + ": " + fehler);
            return false;
        }
        for (PartieNr n : *ohne) {
            if (!nicht_analysierbar.contains(n)) {
                zu_analysieren.push_back(n);
            }
        }
    }
    while (!zu_analysieren.empty()) {
        const PartieNr n = zu_analysieren.front();
        zu_analysieren.pop_front();
        if (nicht_analysierbar.contains(n)) {
            continue;
        }
        auto schon = speicher->analyse(n, fehler);
        if (schon || !fehler.empty()) {
            fehler.clear();
            continue; // made before (a game written again after its end), or unreadable
        }
        auto protokoll = speicher->protokoll(n, fehler);
        if (!protokoll) {
            nicht_analysierbar.insert(n);
            log(n, "cannot read the finished game's log: " + fehler);
            continue;
        }
        analyse.emplace(n, beginne_analyse(std::move(*protokoll)));
        return true;
    }
    return false;
}

void Server::Impl::stoppe() {
    if (gestoppt) {
        return;
    }
    gestoppt = true;
    boost::system::error_code ec;
    acceptor.close(ec);
    takt_timer.cancel();
    retry_timer.cancel();
    log_timer.cancel();
    schreib_timer.cancel();
    leerlauf_timer.cancel();
    verzug_timer.cancel();
    aufraeum_timer.cancel();
    log_minute(); // what was held back is still said
    auto alle = std::move(verbindungen);
    verbindungen.clear();
    messwerte.verbindungen_offen = 0;
    for (auto& [id, v] : alle) {
        v->kappe();
    }
}

Server::Server(boost::asio::io_context& io, Einstellungen einstellungen)
    : impl_(std::make_shared<Impl>(io, std::move(einstellungen))) {}

Server::~Server() {
    impl_->stoppe();
}

bool Server::starte(std::string& fehler) {
    Impl& s = *impl_;
    // The port comes first: a server that cannot listen leaves the state file as it was.
    if (!s.oeffne_port(fehler)) {
        return false;
    }
    if (!s.einstellungen.zustand_datei.empty() && !s.lade(fehler)) {
        boost::system::error_code ignoriert;
        s.acceptor.close(ignoriert);
        return false;
    }
    s.log(0, "listening on " + s.einstellungen.listen + ":" + std::to_string(port()));
    s.annehmen();
    s.plane_takt(); // restored games wait for their humans, and give up after the window
    s.plane_leerlauf();
    s.plane_verzug(Uhr::now() + VERZUG_TAKT);
    s.plane_aufraeumen(AUFRAEUM_PAUSE);
    if (s.einstellungen.beendete_behalten_tage > 0) {
        s.plane_analyse(); // games finished before this run and still without their analysis
    }
    return true;
}

// Binds and listens; connections wait in the kernel's queue until annehmen() takes them.
bool Server::Impl::oeffne_port(std::string& fehler) {
    boost::system::error_code ec;
    auto adresse = boost::asio::ip::make_address(einstellungen.listen, ec);
    if (ec) {
        fehler = "invalid listen address \"" + einstellungen.listen + "\"";
        return false;
    }
    tcp::endpoint ende(adresse, einstellungen.port);
    // reuse_address only skips the TIME_WAIT of a previous run; a live listener still blocks.
    acceptor.open(ende.protocol(), ec);
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(ende, ec);
    }
    if (!ec) {
        acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        fehler = "cannot listen on " + einstellungen.listen + ":" +
                 std::to_string(einstellungen.port) + ": " + ec.message();
        boost::system::error_code ignoriert;
        acceptor.close(ignoriert);
        return false;
    }
    return true;
}

// Opens the state file and takes in its games. One log line says how many, then one per game
// still waiting names whom it waits for (scripts/play shows these to whoever starts it).
bool Server::Impl::lade(std::string& fehler) {
    Geladen geladen;
    speicher = Speicher::oeffne(einstellungen.zustand_datei, geladen, fehler);
    if (!speicher) {
        return false;
    }
    // What expired while the server was down goes before anything is served, in batches of
    // one transaction each; 0 days keeps none, so whatever an older run kept goes too.
    std::size_t entfernt = 0;
    while (auto weg = raeume_auf(1000)) {
        entfernt += *weg;
        if (*weg < 1000) {
            break;
        }
    }
    if (entfernt > 0) {
        log(0, "removed " + std::to_string(entfernt) + " finished games older than " +
                   std::to_string(einstellungen.beendete_behalten_tage) + " days");
    }
    std::vector<PartieNr> nummern;
    for (const Partie& p : geladen.partien) {
        nummern.push_back(p.nummer);
    }
    verwaltung.stelle_wieder_her(std::move(geladen.partien), geladen.letzte_nummer, jetzt());
    sichere(); // each game with its line about the restart, and off the file those the cap gave up
    log(0, "restored " + std::to_string(nummern.size()) +
               (nummern.size() == 1 ? " game" : " games") + " from " + einstellungen.zustand_datei);
    for (PartieNr n : nummern) {
        if (const Partie* p = verwaltung.partie(n)) {
            log(n, "restored game waits for " + wartet_auf(*p));
        }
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

boost::asio::io_context& Server::io() const {
    return impl_->io;
}

void Server::bei_aenderung(std::function<void(const std::vector<PartieNr>&)> beobachter) {
    impl_->beobachter = std::move(beobachter);
}

void Server::stoppe() {
    impl_->stoppe();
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

void hebe_dateilimit() {
    rlimit grenze{};
    if (getrlimit(RLIMIT_NOFILE, &grenze) == 0 && grenze.rlim_cur < grenze.rlim_max) {
        grenze.rlim_cur = grenze.rlim_max;
        setrlimit(RLIMIT_NOFILE, &grenze);
    }
}

} // namespace zb::server

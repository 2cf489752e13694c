// SPDX-License-Identifier: MIT
// The server's limits over the real socket path: replies a peer does not read, frames that
// trickle in, connections per server and per address, and a handler that throws.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "loopback.h"
#include "server/dienst/messwerte.h"
#include "support/x_sitzung.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;

const char* const STATE = R"({"typ": "GET_STATE"})";

// A peer that polls and polls without reading: its connection goes once the replies it owes
// pass a megabyte (counted by the server), and the chat line it sent behind them is never
// applied.
TEST(Grenzen, UngeleseneAntwortenUndNichtsDanach) {
    LaufenderServer s;
    Klient anna(s.port());
    anna.tritt_bei("Anna");
    Klient boese(s.port());
    boese.tritt_bei("Mallory");
    std::string flut;
    for (int i = 0; i < 3000; ++i) {
        flut += rahmen_von(STATE);
    }
    flut += rahmen_von(R"({"typ": "CHAT", "text": "hinter der Flut"})");
    boese.sende_roh(flut);
    ASSERT_TRUE(s.warte_auf_log("bytes of replies unread", 1, 5000));
    EXPECT_TRUE(boese.wird_geschlossen(5000));
    std::smatch m;
    std::string zeile;
    for (const auto& z : s.log()) {
        if (z.find("bytes of replies unread") != std::string::npos) {
            zeile = z;
        }
    }
    ASSERT_TRUE(std::regex_search(zeile, m, std::regex(R"((\d+) bytes of replies unread)")))
        << zeile;
    EXPECT_LE(std::stoul(m[1]), 1024u * 1024u) << zeile;
    EXPECT_GT(std::stoul(m[1]), 1000u * 1000u) << zeile;
    Json r = anna.frage(STATE);
    EXPECT_TRUE(r["chat_nachrichten"].empty()) << r["chat_nachrichten"].dump();
    EXPECT_EQ(r["spieler_namen"]["GRUEN"], "Bot Berta"); // Mallory's seat is free again
}

// A request whose reply would pass what a connection may owe is not applied at all: the peer
// goes, and the others never see its chat line. The limit here is just above a record.
TEST(Grenzen, AnfrageDerenAntwortZuGrossWaereWirdNichtAngewandt) {
    auto e = LaufenderServer::schnell();
    { // the size of the record of this lobby, as the server writes it
        LaufenderServer probe;
        Klient k(probe.port());
        k.tritt_bei("Anna");
        Klient m(probe.port());
        e.max_ausgang_bytes = 4 + m.tritt_bei("Mallory")["state"].dump().size() + 100;
    }
    LaufenderServer s(e);
    Klient anna(s.port());
    anna.tritt_bei("Anna");
    Klient mallory(s.port());
    ASSERT_TRUE(mallory.tritt_bei("Mallory").contains("state"));
    // The line alone makes the reply some 160 bytes longer than a record.
    mallory.sende(Json{{"typ", "CHAT"}, {"text", std::string(150, 'x')}}.dump());
    EXPECT_TRUE(mallory.wird_geschlossen());
    EXPECT_EQ(s.log_mit("more would pass the limit"), 1u);
    Json r = anna.frage(STATE); // a record without the line fits Anna's limit
    ASSERT_TRUE(r.contains("chat_nachrichten")) << r.dump();
    EXPECT_TRUE(r["chat_nachrichten"].empty());
}

TEST(Grenzen, RahmenMussInDerFristGanzAnkommen) {
    auto e = LaufenderServer::schnell();
    e.rahmen_frist = 400ms;
    LaufenderServer s(e);
    Klient tropf(s.port());
    const std::string rahmen = rahmen_von(R"({"name": "Tropf"})");
    auto beginn = std::chrono::steady_clock::now();
    // A byte every 100 ms keeps the connection from ever being silent.
    for (std::size_t i = 0; i + 1 < rahmen.size() && tropf.bleibt_still(100); ++i) {
        tropf.sende_roh(rahmen.substr(i, 1));
    }
    EXPECT_TRUE(tropf.wird_geschlossen(3000));
    EXPECT_GE(std::chrono::steady_clock::now() - beginn, 350ms);
    EXPECT_EQ(s.log_mit("a frame not whole within 400 ms"), 1u);
    // Whole frames, however many, reset the clock each time.
    Klient flott(s.port());
    flott.tritt_bei("Flott");
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(flott.frage(STATE).contains("figuren")) << i;
    }
}

TEST(Grenzen, VerbindungenJeServerUndJeAdresse) {
    auto e = LaufenderServer::schnell();
    e.max_verbindungen = 5;
    e.max_pro_adresse = 3;
    LaufenderServer s(e);
    auto verbinde = [&](const char* von) {
        auto k = std::make_unique<Klient>(s.port(), von);
        // A refused connection is closed at once; an accepted one answers.
        bool angenommen = k->frage(R"({"name": "X"})").contains("state");
        return std::pair{std::move(k), angenommen};
    };
    std::vector<std::unique_ptr<Klient>> offen;
    for (int i = 0; i < 3; ++i) {
        auto [k, ok] = verbinde("127.0.0.2");
        ASSERT_TRUE(ok) << i;
        offen.push_back(std::move(k));
    }
    EXPECT_FALSE(verbinde("127.0.0.2").second);
    EXPECT_FALSE(verbinde("127.0.0.2").second);
    EXPECT_EQ(s.log_mit("refused a connection from 127.0.0.2"), 1u); // once a minute
    for (int i = 0; i < 2; ++i) {
        auto [k, ok] = verbinde("127.0.0.3");
        ASSERT_TRUE(ok) << i;
        offen.push_back(std::move(k));
    }
    EXPECT_FALSE(verbinde("127.0.0.4").second); // five in all
    EXPECT_EQ(s.log_mit("the server holds 5 connections"), 1u);
    // A connection that ends makes room again.
    offen.pop_back();
    ASSERT_TRUE(s.warte_auf_log("leave", 1));
    EXPECT_TRUE(verbinde("127.0.0.4").second);
}

std::string polls(int n) {
    std::string flut;
    for (int i = 0; i < n; ++i) {
        flut += rahmen_von(STATE);
    }
    return flut;
}

// Replies owed to all connections together have a budget: past it, the connection owing most
// goes, and one owing less stays. Both peers take in little on their side (a small receive
// buffer), so what they owe stays with the server.
TEST(Grenzen, GesamtbudgetTrifftDenGroesstenSchuldner) {
    auto e = LaufenderServer::schnell();
    e.max_ausgang_gesamt = 256 * 1024;
    e.sende_puffer = 4096;
    LaufenderServer s(e);
    Klient anna(s.port());
    anna.tritt_bei("Anna");
    Klient klein(s.port(), nullptr, 4096);
    klein.tritt_bei("Klein"); // connection 2
    Klient gross(s.port(), nullptr, 4096);
    gross.tritt_bei("Gross");   // connection 3
    klein.sende_roh(polls(40)); // some 70 KB
    ASSERT_FALSE(anna.frage(STATE).empty());
    gross.sende_roh(polls(400)); // some 700 KB: within its own limit, beyond the budget
    ASSERT_TRUE(s.warte_auf_log("drop connection 3: ", 1, 5000));
    EXPECT_TRUE(gross.wird_geschlossen(5000));
    EXPECT_EQ(s.log_mit("the most of any"), 1u);
    EXPECT_EQ(s.log_mit("drop connection 2"), 0u);
    // The smaller debtor gets every reply it asked for, and goes on playing.
    int antworten = 0;
    while (antworten < 40 && klein.lies(2000)) {
        ++antworten;
    }
    EXPECT_EQ(antworten, 40);
    EXPECT_EQ(klein.frage(STATE)["spieler_namen"]["ROT"], "Bot Carla"); // Gross's seat is free
}

// A peer that owes replies and takes none of them is dropped after the send time-out, even
// though it owes far less than any limit; one that reads stays.
TEST(Grenzen, WerNichtLiestFliegtNachDerSendefrist) {
    auto e = LaufenderServer::schnell();
    e.sende_frist = 300ms;
    e.sende_puffer = 4096;
    LaufenderServer s(e);
    Klient anna(s.port());
    anna.tritt_bei("Anna");
    Klient stumm(s.port(), nullptr, 4096);
    stumm.tritt_bei("Stumm");
    stumm.sende_roh(polls(100));
    auto beginn = std::chrono::steady_clock::now();
    for (int i = 0; i < 12; ++i) { // 1.2 s of play for Anna
        ASSERT_FALSE(anna.frage(STATE).empty()) << i;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(stumm.wird_geschlossen(3000));
    EXPECT_GE(std::chrono::steady_clock::now() - beginn, 300ms);
    EXPECT_EQ(s.log_mit("none taken for 300 ms"), 1u);
    EXPECT_EQ(s.log_mit("drop connection 1"), 0u);
}

// A peer that joins and leaves again and again fills the log only up to the per-network rate;
// the rest comes as one line at the end of each minute (here shortened).
TEST(Grenzen, LogJeNetzGedrosselt) {
    auto e = LaufenderServer::schnell();
    e.log_zeilen_pro_netz = 6;
    e.log_fenster = 500ms;
    LaufenderServer s(e);
    Klient anna(s.port(), "127.0.0.2");
    anna.tritt_bei("Anna");
    for (int i = 0; i < 20; ++i) {
        Klient k(s.port(), "127.0.0.9");
        ASSERT_FALSE(k.tritt_bei("Wechsel").empty()) << i;
    }
    ASSERT_TRUE(s.warte_auf_log("more lines from 127.0.0.9", 1, 3000));
    EXPECT_LE(s.log_mit("\"Wechsel\""), 6u);
    // Another network's lines are not held back.
    Klient bernd(s.port(), "127.0.0.3");
    bernd.tritt_bei("Bernd");
    EXPECT_TRUE(s.warte_auf_log("join \"Bernd\"", 1));
}

// With an idle end, the server keeps running while a player is connected, however long, and
// stops by itself once the last one has been gone for that long.
TEST(Leerlauf, StopptErstWennNiemandMehrDaIst) {
    auto e = LaufenderServer::schnell();
    e.leerlauf_ende = 400ms;
    std::atomic<bool> gestoppt{false}; // set on the server's thread
    e.beim_selbst_stoppen = [&gestoppt] { gestoppt = true; };
    LaufenderServer s(e);
    {
        Klient anna(s.port());
        anna.tritt_bei("Anna");
        for (int i = 0; i < 10; ++i) { // a second of play
            ASSERT_FALSE(anna.frage(STATE).empty()) << i;
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(s.log_mit("stopping"), 0u);
    }
    ASSERT_TRUE(s.warte_auf_log("no player connected for 400 ms: stopping", 1, 3000));
    EXPECT_TRUE(gestoppt);
    Klient spaet(s.port());
    EXPECT_TRUE(spaet.tritt_bei("Spaet").empty()); // nobody listens any more
}

// Whatever throws inside one connection's handling closes that connection; the others and the
// game go on.
TEST(Grenzen, AusnahmeSchliesstNurDieseVerbindung) {
    auto e = LaufenderServer::schnell();
    e.log_ausgabe = [](const std::string& zeile) {
        if (zeile.find("join \"Boom\"") != std::string::npos) {
            throw std::runtime_error("boom");
        }
    };
    LaufenderServer s(e);
    Klient anna(s.port());
    anna.tritt_bei("Anna");
    Klient boom(s.port());
    boom.sende(R"({"name": "Boom"})");
    EXPECT_TRUE(boom.wird_geschlossen());
    EXPECT_EQ(s.log_mit("internal error on connection"), 1u);
    EXPECT_EQ(anna.frage(STATE)["spieler_namen"]["GRUEN"], "Bot Berta");
    Klient neu(s.port());
    EXPECT_TRUE(neu.tritt_bei("Neu").contains("state"));
}

// Waits until `bedingung` holds for the server, asked on its loop; false after three seconds.
template <class F> bool warte_bis(LaufenderServer& s, F bedingung) {
    for (int i = 0; i < 3000; ++i) {
        if (s.auf_der_schleife(bedingung)) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// The numbers of the games the server holds, and of those among them waiting for players.
std::pair<std::set<server::PartieNr>, std::size_t> gehaltene(LaufenderServer& s) {
    return s.auf_der_schleife([](server::Server& srv) {
        std::pair<std::set<server::PartieNr>, std::size_t> g;
        for (const auto& [nr, p] : srv.verwaltung().partien()) {
            g.first.insert(nr);
            g.second += p.verwaist_seit_ms ? 1 : 0;
        }
        return g;
    });
}

// The games held in all are capped over any number of networks (here 127.1.x.y, one address
// each). A flood of games started and left keeps half the cap waiting and leaves Anna's game
// alone; players who stay take the waiting games' room; a join once every game held has a
// player is refused the way the server refuses any join, the connection closed without a
// reply. Games given up are off the state file: a restart brings back only those still held.
TEST(Grenzen, SpieleInSummeUeberVieleNetze) {
    constexpr std::size_t MAX = 40;
    const std::string ordner = frischer_ordner("spiele-in-summe");
    auto e = LaufenderServer::schnell();
    e.vorgaben.max_partien = MAX;
    e.zustand_datei = ordner + "/state.sqlite3";
    auto s = std::make_unique<LaufenderServer>(e);
    auto adresse = [](int netz, int i) {
        return "127." + std::to_string(netz) + "." + std::to_string(i / 250) + "." +
               std::to_string(i % 250 + 1);
    };
    auto neues_spiel = [&](const std::string& von, const std::string& name) {
        auto k = std::make_unique<Klient>(s->port(), von.c_str());
        EXPECT_TRUE(k->tritt_bei(name).contains("state")) << von;
        EXPECT_TRUE(k->frage(R"({"typ": "START_GAME"})").value("spiel_gestartet", false)) << von;
        return k;
    };
    auto anna = neues_spiel("127.0.0.1", "Anna");
    std::set<server::PartieNr> flut;
    for (int i = 0; i < 200; ++i) {
        const std::string von = adresse(1, i);
        neues_spiel(von, "Flut " + std::to_string(i));
        flut.insert(static_cast<server::PartieNr>(i + 2));
    }
    ASSERT_TRUE(warte_bis(
        *s, [](server::Server& srv) { return srv.verwaltung().anzahl_partien() == MAX / 2 + 1; }));
    auto [nach_flut, wartend] = gehaltene(*s);
    EXPECT_EQ(wartend, MAX / 2);
    EXPECT_TRUE(nach_flut.contains(1)) << "Anna's game";
    EXPECT_TRUE(anna->frage(STATE).value("spiel_gestartet", false));

    std::vector<std::unique_ptr<Klient>> bleiben;
    for (int i = 0; i + 1 < static_cast<int>(MAX); ++i) {
        bleiben.push_back(neues_spiel(adresse(2, i), "Spieler " + std::to_string(i)));
    }
    auto [voll, keine] = gehaltene(*s);
    EXPECT_EQ(voll.size(), MAX);
    EXPECT_EQ(keine, 0u);
    for (server::PartieNr nr : flut) {
        EXPECT_FALSE(voll.contains(nr)) << nr;
    }
    Klient zu_viel(s->port(), adresse(3, 0).c_str());
    zu_viel.sende(R"({"name": "Zu viel"})");
    EXPECT_TRUE(zu_viel.wird_geschlossen());
    EXPECT_EQ(s->log_mit("join refused"), 1u);
    EXPECT_EQ(s->auf_der_schleife([](server::Server& srv) {
        return srv.messwerte()
            .abgewiesen[static_cast<std::size_t>(server::Abweisungsgrund::SpieleVoll)];
    }),
              1u);

    // Everybody leaves: every game waits, and the longest waiting go beyond half the cap.
    anna.reset();
    bleiben.clear();
    ASSERT_TRUE(warte_bis(
        *s, [](server::Server& srv) { return srv.verwaltung().anzahl_partien() == MAX / 2; }));
    const auto [zuletzt, alle_wartend] = gehaltene(*s);
    EXPECT_EQ(alle_wartend, MAX / 2);
    s.reset();
    // Started again with room for all: only what the file still has can come back.
    e.vorgaben.max_partien = 1000;
    s = std::make_unique<LaufenderServer>(e);
    EXPECT_EQ(gehaltene(*s).first, zuletzt);
}

// An observer of changed games (the web side) that throws costs the players nothing: the fault
// is logged, the request that changed the game is answered, and the turn timer, which changes
// games on its own, plays the game to its end.
TEST(Grenzen, AusnahmeImBeobachterStoertKeinSpiel) {
    auto e = LaufenderServer::schnell();
    e.vorgaben.zug_frist_ms = 1; // Anna's turns are played for her at once, by the timer
    LaufenderServer s(e);
    s.auf_der_schleife([](server::Server& server) {
        server.bei_aenderung([](const std::vector<server::PartieNr>&) { throw std::bad_alloc(); });
        return 0;
    });
    Klient anna(s.port());
    ASSERT_TRUE(anna.tritt_bei("Anna").contains("state"));
    anna.frage(R"({"typ": "START_GAME"})");
    bool beendet = false;
    for (int i = 0; i < 600 && !beendet; ++i) {
        beendet = anna.frage(STATE).value("spiel_beendet", false);
        if (!beendet) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(beendet);
    EXPECT_GE(s.log_mit("internal error in the observer of changed games"), 1u);
    EXPECT_EQ(s.log_mit("internal error on connection"), 0u);
}

} // namespace
} // namespace zb::test

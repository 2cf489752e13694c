// SPDX-License-Identifier: MIT
// A player who leaves and joins again in a loop: the game's log, the state file's copy of it
// and the replay stay as long as those of a game where nobody did.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback.h"
#include "server/speicher/speicher.h"
#include "server/speicher/zustands_datei.h"
#include "server/spiel/nachspiel.h"
#include "server/test_netz.h"
#include "server/verwaltung/verwaltung.h"

namespace zb::server {
namespace {

constexpr int RUNDEN = 10000;
constexpr std::int64_t BOT = 700;

class KommenGehen : public test::MitZustandsDatei {
  protected:
    KommenGehen() : MitZustandsDatei("kommen-gehen", "state.sqlite3") {}
};

// Writes every changed game as the server does.
void sichere(Verwaltung& v, Speicher& s) {
    for (PartieNr n : v.nimm_geaenderte()) {
        std::string fehler;
        const Partie* p = v.partie(n);
        const bool ok = p && p->gestartet ? s.schreibe(*p, fehler) : s.entferne(n, fehler);
        ASSERT_TRUE(ok) << fehler;
    }
}

// Where Bernd (127.0.0.2) comes and goes: a lobby with Anna, a started game he has to himself
// (it waits while he is away), and a started game with Anna where a bot takes his seat.
enum class Lage { Lobby, Wartet, MitBot };

struct Fall {
    const char* name;
    Lage lage;
    int schreib_alle; // the file is written after every this many steps
};

struct Ablauf {
    Verwaltung v;
    Speicher* speicher;
    int schreib_alle;
    int schritte = 0;
    std::int64_t t = 0;
    VerbindungsId naechste = 1;

    // Counts a step, and writes the file when it is due.
    void schritt() {
        if (++schritte % schreib_alle == 0) {
            sichere(v, *speicher);
        }
    }
    VerbindungsId tritt_bei(const std::string& name, const char* adresse) {
        const VerbindungsId id = naechste++;
        v.beitreten(id, name, adresse, t);
        schritt();
        return id;
    }
    void trenne(VerbindungsId id) {
        v.trennen(id, t);
        schritt();
    }
};

// The game up to where Bernd's loop would begin; his connection, or 0 when he is away.
VerbindungsId beginne(Ablauf& a, Lage lage, VerbindungsId& anna) {
    anna = lage == Lage::Wartet ? 0 : a.tritt_bei("Anna", "127.0.0.1");
    if (lage == Lage::Lobby) {
        return 0;
    }
    const VerbindungsId bernd = a.tritt_bei("Bernd", "127.0.0.2");
    a.v.starten(anna ? anna : bernd, a.t);
    a.schritt();
    if (lage == Lage::Wartet) {
        a.trenne(bernd);
        return 0;
    }
    return bernd;
}

// Plays the game to its end the same way whatever came before: every human on turn sleeps
// through it, so the bots play every seat as the turn time-out and the bot pause come due.
void spiele_zu_ende(Ablauf& a, PartieNr n) {
    for (int i = 0; i < 20000 && a.v.partie(n) && !a.v.partie(n)->spiel.beendet; ++i) {
        a.t += 60000;
        a.v.takt(a.t);
        a.schritt();
    }
}

// Bernd's loop of RUNDEN leavings and returns, or none for the quiet game; then he stays, the
// game starts if it has not, and is played to its end. Gives the finished game.
Partie spiele(Speicher& speicher, const Fall& f, bool unruhig) {
    Ablauf a{Verwaltung(Vorgaben{BOT, 45000}, 5, nullptr, test::test_netz()), &speicher,
             f.schreib_alle};
    VerbindungsId anna = 0;
    VerbindungsId bernd = beginne(a, f.lage, anna);
    for (int i = 0; unruhig && i < RUNDEN; ++i) {
        if (bernd) {
            a.trenne(bernd);
        }
        bernd = a.tritt_bei("Bernd", "127.0.0.2");
        EXPECT_EQ(a.v.partie_von(bernd), 1) << i;
        if (i + 1 < RUNDEN) {
            a.trenne(bernd);
            bernd = 0;
        }
    }
    if (!bernd) {
        bernd = a.tritt_bei("Bernd", "127.0.0.2");
    }
    if (f.lage == Lage::Lobby) {
        a.v.starten(anna, a.t);
    }
    EXPECT_EQ(a.v.partie_von(bernd), 1);
    // The file holds the log as it is now, not longer by entries collapsed since.
    sichere(a.v, speicher);
    std::string fehler;
    EXPECT_EQ(speicher.protokoll(1, fehler), a.v.partie(1)->protokoll) << fehler;
    spiele_zu_ende(a, 1);
    sichere(a.v, speicher);
    return *a.v.partie(1);
}

// Bernd leaves and comes back 10 000 times (the manager driven directly, for speed); his game's
// log, its copy in the state file and its replay end within a few entries of those of the same
// game without his loop. The file is written after every step, as the server does, or once
// every 97 steps, past what a game remembers of its log's collapses: then it is written whole.
TEST_F(KommenGehen, ZehntausendMalZurueckWaechstNichtMit) {
    const Fall faelle[] = {
        {"lobby", Lage::Lobby, 1},
        {"waiting game", Lage::Wartet, 1},
        {"bot takes the seat, written now and then", Lage::MitBot, 97},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        std::filesystem::remove(datei_);
        Geladen leer;
        auto s = oeffne(leer);
        ASSERT_TRUE(s);
        const Partie ruhig = spiele(*s, f, false);
        s.reset();
        std::filesystem::remove(datei_);
        s = oeffne(leer);
        const Partie unruhig = spiele(*s, f, true);
        ASSERT_TRUE(ruhig.spiel.beendet && unruhig.spiel.beendet);
        EXPECT_EQ(unruhig.spiel, ruhig.spiel) << "the same dice, the same game";
        EXPECT_LE(unruhig.protokoll.size(), ruhig.protokoll.size() + 3);

        std::string fehler;
        auto auf_datei = s->protokoll(1, fehler);
        ASSERT_TRUE(auf_datei) << fehler;
        EXPECT_EQ(*auf_datei, unruhig.protokoll);
        const Nachspiel n = spiele_nach(*auf_datei, &unruhig.spiel);
        ASSERT_TRUE(n.ok()) << n.fehler;
        EXPECT_LE(n.stellungen.size(), ruhig.protokoll.size() + 4);
    }
}

// The same over loopback, a few hundred times: Bernd's client closes and a new one joins as
// him, while Anna keeps the game going. The bots wait, so nothing but his comings and goings
// could add to the log.
TEST_F(KommenGehen, UeberLoopbackBleibtDasProtokollKurz) {
    Einstellungen e = test::LaufenderServer::schnell();
    e.vorgaben.bot_pause_ms = 3600000;
    e.zustand_datei = datei_;
    test::LaufenderServer server(e);
    test::Klient anna(server.port(), "127.0.0.1");
    ASSERT_EQ(anna.tritt_bei("Anna")["spieler_idx"], 0);
    auto bernd = std::make_unique<test::Klient>(server.port(), "127.0.0.2");
    ASSERT_EQ(bernd->tritt_bei("Bernd")["spieler_idx"], 1);
    ASSERT_TRUE(anna.frage(R"({"typ": "START_GAME"})")["spiel_gestartet"].get<bool>());
    auto protokoll = [&] {
        return server.auf_der_schleife(
            [](Server& s) { return s.verwaltung().partie(1)->protokoll; });
    };
    const std::size_t ruhig = protokoll().size(); // two joins and the start
    auto bernds_platz_ist_bot = [&] {
        return server.auf_der_schleife(
            [](Server& s) { return s.verwaltung().partie(1)->plaetze[1].ist_bot(); });
    };
    for (int i = 0; i < 300; ++i) {
        bernd.reset();
        for (int warten = 0; warten < 500 && !bernds_platz_ist_bot(); ++warten) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        bernd = std::make_unique<test::Klient>(server.port(), "127.0.0.2");
        ASSERT_EQ(bernd->tritt_bei("Bernd")["spieler_idx"], 1) << i;
    }
    const std::vector<Aktion> danach = protokoll();
    EXPECT_LE(danach.size(), ruhig + 1);
    auto auf_datei = server.auf_der_schleife([](Server& s) {
        std::string fehler;
        return s.speicher()->protokoll(1, fehler);
    });
    ASSERT_TRUE(auf_datei);
    EXPECT_EQ(*auf_datei, danach);
}

} // namespace
} // namespace zb::server

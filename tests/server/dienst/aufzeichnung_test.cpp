// SPDX-License-Identifier: MIT
// The record of every game: the log the manager keeps, written with the game and read back,
// replayed by the rules engine, finished games kept and pruned, and --export.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <thread>

#include "loopback.h"
#include "server/speicher/speicher.h"
#include "server/speicher/zustands_datei.h"
#include "server/spiel/analyse.h"
#include "server/spiel/bewertung.h"
#include "server/spiel/bot.h"
#include "server/spiel/nachspiel.h"
#include "server/test_netz.h"
#include "server/verwaltung/chat.h"
#include "server/verwaltung/verwaltung.h"
#include "support/x_sitzung.h"

namespace zb::server {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t WANDUHR = 1'700'000'000'000; // the manager's time 0 on the wall clock

class Aufzeichnung : public zb::test::MitZustandsDatei {
  protected:
    Aufzeichnung() : MitZustandsDatei("aufzeichnung", "state.sqlite3") {}
    void TearDown() override {
        speicher_testpunkt = nullptr;
        MitZustandsDatei::TearDown();
    }
};

// Writes every changed game as the server does while finished games are kept.
void sichere(Verwaltung& v, Speicher& s) {
    for (PartieNr n : v.nimm_geaenderte()) {
        std::string fehler;
        const Partie* p = v.partie(n);
        bool ok = p && p->gestartet ? s.schreibe(*p, fehler) : s.entferne(n, fehler);
        ASSERT_TRUE(ok) << fehler;
    }
}

// Waits until the running server has kept game n's analysis: a minute at most, for the slow
// sanitizer builds.
bool warte_auf_analyse(test::LaufenderServer& server, PartieNr n) {
    for (int versuch = 0; versuch < 6000; ++versuch) {
        const bool da = server.auf_der_schleife([n](Server& s) {
            std::string fehler;
            return s.speicher() && s.speicher()->analyse(n, fehler).has_value();
        });
        if (da) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Whether a connection still holds a seat (a game may end before Bernd's leaving was due).
bool schritt_vor_ende_offen(const Verwaltung& v, VerbindungsId id) {
    return v.partie_von(id) != 0;
}

// Plays games through the manager to their end: a human "Anna" on seat 0 who plays the rules of
// thumb, sometimes chats and sometimes sleeps through her turn; in some games a second human
// joins and leaves half-way, leaving her seat to a bot. Each finished game is handed over before
// Anna leaves it.
void spiele_partien(int anzahl, std::uint64_t seed, Speicher* speicher,
                    const std::function<void(const Partie&)>& fertig) {
    Vorgaben vg;
    vg.wanduhr_ab_ms = WANDUHR;
    Verwaltung v(
        vg, seed, [](PartieNr, const std::string&, const std::string&) {}, test::test_netz());
    Rng zufall(seed);
    std::int64_t t = 0;
    for (int spiel = 0; spiel < anzahl; ++spiel) {
        const VerbindungsId anna = 1000 + 2 * spiel;
        const VerbindungsId bernd = anna + 1;
        PartieNr n = v.beitreten(anna, "Anna", "127.0.0.1", t).partie;
        const bool mit_bernd = zufall() % 3 == 0;
        if (mit_bernd) {
            v.beitreten(bernd, "Bernd", "127.0.0.2", t);
        }
        v.starten(anna, t);
        for (int schritt = 0; schritt < 100000; ++schritt) {
            const Partie* p = v.partie(n);
            ASSERT_TRUE(p);
            if (p->spiel.beendet) {
                break;
            }
            if (mit_bernd && schritt == 40) {
                v.trennen(bernd, t);
            }
            if (p->spiel.am_zug == 0 && !p->plaetze[0].ist_bot() && zufall() % 50 != 0) {
                if (zufall() % 20 == 0) {
                    v.chat(anna, "Zug " + std::to_string(schritt), t);
                }
                if (!p->spiel.zug_offen) {
                    v.wuerfeln(anna, t);
                } else {
                    v.ziehen(anna, *faustregel_zug(p->spiel), t);
                }
                t += 10;
            } else {
                t += 60000; // past the bot pause, and past the turn time of a sleeping human
                v.takt(t);
            }
            if (speicher) {
                sichere(v, *speicher);
            }
        }
        const Partie* p = v.partie(n);
        ASSERT_TRUE(p && p->spiel.beendet);
        fertig(*p);
        v.trennen(anna, t);
        if (mit_bernd && schritt_vor_ende_offen(v, bernd)) {
            v.trennen(bernd, t);
        }
        if (speicher) {
            sichere(v, *speicher);
        }
    }
}

// Every game of a seeded run, logged as it was played, replays in the rules engine to exactly
// the position it ended in; every position on the way is one the rules allow.
TEST_F(Aufzeichnung, JedeGespieltePartieSpieltSichNachBisZuIhremEnde) {
    int partien = 0;
    spiele_partien(200, 7, nullptr, [&](const Partie& p) {
        ++partien;
        Nachspiel n = spiele_nach(p.protokoll, &p.spiel);
        ASSERT_TRUE(n.ok()) << "game " << p.nummer << ": " << n.fehler;
        ASSERT_EQ(n.stellungen.size(), p.protokoll.size() + 1);
        EXPECT_EQ(n.stellungen.back(), p.spiel);
        for (const Spiel& s : n.stellungen) {
            ASSERT_TRUE(ist_gueltig(s));
        }
        // Rolls, moves and captures are what changes the board; the log names them all.
        std::size_t wuerfe = 0;
        for (std::size_t k = 0; k < p.protokoll.size(); ++k) {
            const auto art = p.protokoll[k].art;
            wuerfe += art == Aktion::Art::Wurf ? 1 : 0;
            if (art != Aktion::Art::Wurf && art != Aktion::Art::Zug) {
                EXPECT_EQ(n.stellungen[k], n.stellungen[k + 1]) << k;
            }
        }
        EXPECT_GT(wuerfe, 40u);
    });
    EXPECT_EQ(partien, 200);
}

// The log written with each change of the game comes back from the file exactly as kept in
// memory, with the finished game's seats and placings; and a restart does not bring finished
// games back to be played.
TEST_F(Aufzeichnung, ProtokollKommtVonDerDateiGleichZurueck) {
    std::vector<Partie> beendet;
    {
        Geladen leer;
        auto s = oeffne(leer);
        spiele_partien(12, 3, s.get(), [&](const Partie& p) { beendet.push_back(p); });
    }
    Geladen geladen;
    auto s = oeffne(geladen);
    EXPECT_TRUE(geladen.partien.empty());
    EXPECT_EQ(geladen.letzte_nummer, 12);
    std::string fehler;
    auto liste = s->beendete(100, std::nullopt, fehler);
    ASSERT_TRUE(liste) << fehler;
    ASSERT_EQ(liste->size(), beendet.size());
    for (const Partie& p : beendet) {
        auto b = s->beendete_partie(p.nummer, fehler);
        ASSERT_TRUE(b) << fehler;
        EXPECT_EQ(b->endstand, p.spiel);
        EXPECT_EQ(b->begonnen_ms, p.begonnen_wand_ms);
        EXPECT_EQ(b->beendet_ms, p.beendet_wand_ms.value_or(-1));
        EXPECT_EQ(b->bot_stufe, "normal");
        EXPECT_EQ(b->plaetze[0].name, "Anna");
        EXPECT_TRUE(b->plaetze[0].mensch);
        EXPECT_FALSE(b->plaetze[3].mensch);
        auto protokoll = s->protokoll(p.nummer, fehler);
        ASSERT_TRUE(protokoll) << fehler;
        EXPECT_EQ(*protokoll, p.protokoll) << "game " << p.nummer;
        EXPECT_TRUE(spiele_nach(*protokoll, &b->endstand).ok());
    }
    // Read a slice at a time, a log is the same: slices of one entry, of an odd size, of its
    // exact size (an empty slice then says it is whole) and larger than it.
    const Partie& p = beendet.front();
    for (std::size_t groesse :
         {std::size_t{1}, std::size_t{7}, p.protokoll.size(), p.protokoll.size() + 1}) {
        std::vector<Aktion> gelesen;
        std::optional<std::vector<Aktion>> stueck;
        while ((stueck = s->protokoll_stueck(p.nummer, gelesen.size(), groesse, fehler))) {
            gelesen.insert(gelesen.end(), stueck->begin(), stueck->end());
            if (stueck->size() < groesse) {
                break;
            }
        }
        ASSERT_TRUE(stueck) << fehler;
        EXPECT_EQ(gelesen, p.protokoll) << groesse;
    }
    // Newest first, a page at a time, and by a player's name.
    auto erste = s->beendete(5, std::nullopt, fehler);
    ASSERT_TRUE(erste && erste->size() == 5u);
    for (std::size_t i = 1; i < erste->size(); ++i) {
        EXPECT_GE((*erste)[i - 1].beendet_ms, (*erste)[i].beendet_ms);
    }
    auto weiter =
        s->beendete(100, BeendetVor{erste->back().beendet_ms, erste->back().nummer}, fehler);
    ASSERT_TRUE(weiter);
    EXPECT_EQ(erste->size() + weiter->size(), beendet.size());
    auto bernd = s->beendete_von("Bernd", 100, std::nullopt, fehler);
    auto niemand = s->beendete_von("Niemand", 100, std::nullopt, fehler);
    ASSERT_TRUE(bernd && niemand);
    EXPECT_TRUE(niemand->empty());
    std::size_t mit_bernd = 0;
    for (const Partie& p : beendet) {
        mit_bernd += p.plaetze[1].name == "Bernd" ? 1 : 0;
    }
    EXPECT_EQ(bernd->size(), mit_bernd);
    auto anna = s->beendete_von("Anna", 3, std::nullopt, fehler);
    ASSERT_TRUE(anna) << fehler;
    ASSERT_EQ(anna->size(), 3u); // the newest three, by number
    EXPECT_EQ((*anna)[0].nummer, 12);
    EXPECT_EQ((*anna)[2].nummer, 10);
    // The ratings the file kept while the games finished are those a recount of them gives.
    auto pruefung = s->pruefe_wertungen(fehler);
    ASSERT_TRUE(pruefung) << fehler;
    EXPECT_EQ(pruefung->spiele, beendet.size());
    EXPECT_TRUE(pruefung->unterschiede.empty()) << pruefung->unterschiede.front();
    auto anna_stand = s->wertung("Anna", fehler);
    ASSERT_TRUE(anna_stand) << fehler;
    EXPECT_EQ(anna_stand->spiele, static_cast<int>(beendet.size())); // she sat in every one
    EXPECT_EQ(anna_stand->letzte, beendet.back().nummer);
}

// One step of a game through the manager: a human of `menschen` (seat to connection) on turn
// rolls or moves by the rules of thumb; otherwise the clock runs past the bot pause and the
// turn time, and the timer plays what is due.
void schritt(Verwaltung& v, PartieNr n, const std::map<int, VerbindungsId>& menschen,
             std::int64_t& t) {
    const Partie* p = v.partie(n);
    auto mensch = menschen.find(p->spiel.am_zug);
    if (mensch != menschen.end() && !p->plaetze[p->spiel.am_zug].ist_bot()) {
        if (!p->spiel.zug_offen) {
            v.wuerfeln(mensch->second, t);
        } else {
            // A piece is named by its colour and its number.
            v.ziehen(mensch->second,
                     p->spiel.am_zug * FIGUREN_PRO_FARBE + *faustregel_zug(p->spiel), t);
        }
        t += 10;
        return;
    }
    t += 60000;
    v.takt(t);
}

// The server dies in the middle of a game of two humans; after the restart only Anna comes
// back, and an easy bot plays Bernd's seat to the end. The restart wrote in the game's log, and
// so in the file, that Bernd left and a bot took over: the analysis holds none of the bot's
// moves against him.
TEST_F(Aufzeichnung, NachDemNeustartZaehlenBotzuegeNichtAlsPatzerDesMenschen) {
    Vorgaben vg;
    vg.wanduhr_ab_ms = WANDUHR;
    auto leise = [](PartieNr, const std::string&, const std::string&) {};
    PartieNr n = 0;
    std::int64_t t = 0;
    {
        Geladen leer;
        auto s = oeffne(leer);
        Verwaltung v(vg, 5, leise, test::test_netz());
        n = v.beitreten(1, "Anna", "127.0.0.1", t).partie;
        ASSERT_EQ(v.beitreten(2, "Bernd", "127.0.0.2", t).platz, 1);
        v.starten(1, t);
        for (int i = 0; i < 150; ++i) {
            schritt(v, n, {{0, 1}, {1, 2}}, t);
            sichere(v, *s);
        }
        ASSERT_FALSE(v.partie(n)->spiel.beendet);
    } // no leaving: the process is gone with both humans at their seats
    Geladen geladen;
    auto s = oeffne(geladen);
    ASSERT_EQ(geladen.partien.size(), 1u);
    const std::size_t neustart = geladen.partien[0].protokoll.size();
    Verwaltung v(vg, 6, leise, test::test_netz(), Spielweise::Leicht);
    v.stelle_wieder_her(std::move(geladen.partien), geladen.letzte_nummer, t);
    sichere(v, *s);
    ASSERT_EQ(v.beitreten(10, "Anna", "127.0.0.1", t).platz, 0);
    for (int i = 0; i < 100000 && !v.partie(n)->spiel.beendet; ++i) {
        schritt(v, n, {{0, 10}}, t);
        sichere(v, *s);
    }
    ASSERT_TRUE(v.partie(n)->spiel.beendet);
    std::string fehler;
    auto protokoll = s->protokoll(n, fehler);
    ASSERT_TRUE(protokoll) << fehler;
    EXPECT_EQ(*protokoll, v.partie(n)->protokoll);
    // Before anything is played again, Bernd's seat is in the log as left to a bot.
    std::vector<Aktion::Art> bernd;
    std::size_t bot_zuege = 0;
    for (std::size_t k = neustart; k < protokoll->size(); ++k) {
        const Aktion& a = (*protokoll)[k];
        if (a.farbe == 1 && (a.art == Aktion::Art::Abgang || a.art == Aktion::Art::Bot) &&
            bot_zuege == 0) {
            bernd.push_back(a.art);
        }
        bot_zuege += a.farbe == 1 && a.art == Aktion::Art::Zug ? 1 : 0;
    }
    EXPECT_EQ(bernd, (std::vector<Aktion::Art>{Aktion::Art::Abgang, Aktion::Art::Bot}));
    ASSERT_GT(bot_zuege, 10u);
    Analyselauf lauf = beginne_analyse(test::test_netz(), *protokoll);
    while (!analysiere_weiter(test::test_netz(), lauf, 16)) {
    }
    ASSERT_TRUE(lauf.fehler.empty()) << lauf.fehler;
    for (const Patzer& p : lauf.ergebnis.patzer) {
        EXPECT_FALSE(p.farbe == 1 && p.aktion >= neustart)
            << "a bot's move after the restart taken for Bernd's, at entry " << p.aktion;
    }
}

// A log that does not replay is refused whole, with the entry at fault: never a board.
TEST_F(Aufzeichnung, VerdorbenesProtokollWirdGemeldet) {
    Partie partie;
    spiele_partien(1, 5, nullptr, [&](const Partie& p) { partie = p; });
    const std::vector<Aktion>& gut = partie.protokoll;
    ASSERT_TRUE(spiele_nach(gut, &partie.spiel).ok());
    auto erste = [&](
                     Aktion::Art art, const std::function<bool(std::size_t)>& auch =
                                          [](std::size_t) { return true; }) {
        for (std::size_t i = 0; i < gut.size(); ++i) {
            if (gut[i].art == art && auch(i)) {
                return i;
            }
        }
        ADD_FAILURE() << "no such entry";
        return std::size_t{0};
    };
    // A roll that was followed by a move.
    const std::size_t wurf_vor_zug = erste(Aktion::Art::Wurf, [&](std::size_t i) {
        return i + 1 < gut.size() && gut[i + 1].art == Aktion::Art::Zug;
    });
    struct Fall {
        const char* name;
        std::function<void(std::vector<Aktion>&)> verderbe;
        const char* grund;
    };
    const Fall faelle[] = {
        {"zweiter Wurf ohne Zug",
         [&](auto& l) { l.insert(l.begin() + wurf_vor_zug + 1, gut[wurf_vor_zug]); },
         "a roll when none is due"},
        {"anderer Wurf",
         [&](auto& l) {
             auto& w = l[wurf_vor_zug];
             w = Aktion::wurf(w.zeit_ms, w.farbe, w.augen() % 6 + 1);
         },
         ""},
        {"andere Figur",
         [&](auto& l) {
             auto& z = l[erste(Aktion::Art::Zug)];
             z = Aktion::zug(z.zeit_ms, z.farbe, (z.figur() + 1) % FIGUREN_PRO_FARBE, z.von(),
                             z.nach());
         },
         "not where the log says"},
        {"Zug woanders hin",
         [&](auto& l) {
             auto& z = l[erste(Aktion::Art::Zug)];
             z = Aktion::zug(z.zeit_ms, z.farbe, z.figur(), z.von(), z.nach() + 1);
         },
         "ends elsewhere"},
        {"Schlag fehlt", [&](auto& l) { l.erase(l.begin() + erste(Aktion::Art::Schlag)); },
         "missing"},
        {"Schlag erfunden",
         [&](auto& l) {
             l.insert(l.begin() + erste(Aktion::Art::Zug) + 1, Aktion::schlag(0, 0, 1, 0));
         },
         "the moves do not bring"},
        {"falscher Platz",
         [&](auto& l) {
             auto& f = l[erste(Aktion::Art::Fertig)];
             f = Aktion::fertig(f.zeit_ms, f.farbe, f.platz() + 1);
         },
         "the moves do not bring"},
        {"unbekannte Art",
         [&](auto& l) { l[erste(Aktion::Art::Chat)].art = static_cast<Aktion::Art>(42); },
         "unknown kind"},
        {"Farbe ausserhalb", [&](auto& l) { l[erste(Aktion::Art::Beitritt)].farbe = 4; },
         "out of range"},
        {"Ende fehlt", [&](auto& l) { l.resize(l.size() - 12); }, "differs from the game on file"},
    };
    for (const Fall& f : faelle) {
        std::vector<Aktion> l = gut;
        f.verderbe(l);
        Nachspiel n = spiele_nach(l, &partie.spiel);
        EXPECT_FALSE(n.ok()) << f.name;
        EXPECT_TRUE(n.stellungen.empty()) << f.name;
        EXPECT_NE(n.fehler.find(f.grund), std::string::npos) << f.name << ": " << n.fehler;
    }
}

// A file of schema 2 (before the log) is upgraded in place: its running game comes back and
// plays on, its new actions logged and read back.
TEST_F(Aufzeichnung, DateiOhneProtokollWirdAngehobenUndSpieltWeiter) {
    Partie p;
    p.nummer = 5;
    p.gestartet = true;
    p.plaetze[0] = {"Anna", std::nullopt, true, "127.0.0.1"};
    for (int i = 1; i < ANZAHL_FARBEN; ++i) {
        p.plaetze[i].name = bot_name(i);
    }
    ASSERT_TRUE(wuerfeln_mit(p.spiel, 6) && ziehe(p.spiel, 0) && wuerfeln_mit(p.spiel, 3));
    {
        Geladen leer;
        auto s = oeffne(leer);
        std::string fehler;
        ASSERT_TRUE(s->schreibe(p, fehler)) << fehler;
    }
    // Back to the file as the server of schema 2 leaves it.
    sql(zb::test::ZURUECK_AUF_SCHEMA_2);
    std::vector<Aktion> neu;
    {
        Geladen geladen;
        auto s = oeffne(geladen);
        ASSERT_TRUE(s);
        ASSERT_EQ(geladen.partien.size(), 1u);
        Partie& q = geladen.partien[0];
        EXPECT_EQ(q.spiel, p.spiel);
        EXPECT_TRUE(q.protokoll.empty());
        // It plays on through the manager, which logs from here.
        Verwaltung v(
            {}, 1, [](PartieNr, const std::string&, const std::string&) {}, test::test_netz());
        v.stelle_wieder_her(std::move(geladen.partien), geladen.letzte_nummer, 0);
        v.beitreten(1, "Anna", "127.0.0.1", 10);
        v.ziehen(1, 1, 20); // not movable with a 3: ignored
        v.ziehen(1, 0, 30);
        v.chat(1, "weiter", 40);
        sichere(v, *s);
        neu = v.partie(5)->protokoll;
        ASSERT_GE(neu.size(), 3u);
        EXPECT_EQ(neu[1].art, Aktion::Art::Zug);
        EXPECT_EQ(neu[1].von(), 0); // from the start field, by the 3 rolled before the upgrade
        EXPECT_EQ(neu[1].nach(), 3);
    }
    Geladen geladen;
    auto s = oeffne(geladen);
    ASSERT_EQ(geladen.partien.size(), 1u);
    EXPECT_EQ(geladen.partien[0].protokoll, neu);
    EXPECT_EQ(geladen.partien[0].spiel.schritt[0][0], 3);
}

// Finished games stay until their time has passed, then leave the file oldest first in batches
// of the size asked for; a running game is never taken by that, and a game the server lets go
// stays on file once written as finished.
TEST_F(Aufzeichnung, BeendeteBleibenBisIhreZeitUmIst) {
    Geladen leer;
    auto s = oeffne(leer);
    std::vector<Partie> partien;
    spiele_partien(4, 9, nullptr, [&](const Partie& p) { partien.push_back(p); });
    std::string fehler;
    for (std::size_t i = 0; i < partien.size(); ++i) {
        partien[i].beendet_wand_ms = 1000 * static_cast<std::int64_t>(i + 1);
        ASSERT_TRUE(s->schreibe(partien[i], fehler)) << fehler;
        ASSERT_TRUE(s->entferne(partien[i].nummer, fehler)); // the manager let it go
    }
    Partie laeuft = partien[0];
    laeuft.nummer = 99;
    laeuft.spiel = Spiel{};
    laeuft.protokoll.clear();
    ASSERT_TRUE(s->schreibe(laeuft, fehler)) << fehler;
    auto nummern = [&] {
        std::vector<PartieNr> n;
        auto liste = s->beendete(100, std::nullopt, fehler);
        EXPECT_TRUE(liste) << fehler;
        for (const auto& b : liste.value_or(std::vector<BeendetePartie>{})) {
            n.push_back(b.nummer);
        }
        return n;
    };
    EXPECT_EQ(nummern(), (std::vector<PartieNr>{4, 3, 2, 1}));
    EXPECT_EQ(s->raeume_auf(1000, 16, fehler), 0u); // none ended before 1000
    EXPECT_EQ(s->raeume_auf(3500, 1, fehler), 1u);  // a batch of one: the oldest
    EXPECT_EQ(nummern(), (std::vector<PartieNr>{4, 3, 2}));
    EXPECT_EQ(s->raeume_auf(3500, 16, fehler), 2u);
    EXPECT_EQ(nummern(), (std::vector<PartieNr>{4}));
    auto weg = s->protokoll(1, fehler);
    ASSERT_TRUE(weg);
    EXPECT_TRUE(weg->empty()); // the log went with its game
    EXPECT_EQ(s->raeume_auf(INT64_MAX, 16, fehler), 1u);
    s.reset();
    Geladen geladen;
    s = oeffne(geladen);
    ASSERT_EQ(geladen.partien.size(), 1u);
    EXPECT_EQ(geladen.partien[0].nummer, 99);
}

// The server with finished games kept and without, one game played to its end over the wire by a
// human against bots: kept, it is on file after the stop with a log that replays, and is not
// restored as a waiting game by the next start; with 0 days the file has none.
TEST_F(Aufzeichnung, ServerBehaeltBeendeteNachTagen) {
    for (int tage : {0, 90}) {
        SCOPED_TRACE(tage);
        fs::remove(datei_);
        {
            Einstellungen e = test::LaufenderServer::schnell();
            e.zustand_datei = datei_;
            e.beendete_behalten_tage = tage;
            test::LaufenderServer server(e);
            test::Klient k(server.port());
            k.tritt_bei("Anna");
            test::Json r = k.frage(R"({"typ": "START_GAME"})");
            // Anna tries her pieces in a random order until one moves: a player who does not
            // think, whose blunders the analysis finds. She acts only when the record says that
            // she is to roll, so that every shuffle is one turn of hers and the game is the same
            // however the bots' turns and her polls interleave.
            std::mt19937 zufall(7);
            std::array<int, 4> reihe{0, 1, 2, 3};
            for (int n = 0; n < 20000 && !r.value("spiel_beendet", false); ++n) {
                if (r.value("aktueller_spieler_idx", -1) == 0 && !r.value("zug_offen", false)) {
                    k.sende(R"({"typ": "WUERFELN"})");
                    std::shuffle(reihe.begin(), reihe.end(), zufall);
                    for (int f : reihe) {
                        k.sende(R"({"typ": "FIGUR_ZUG", "figur_idx": )" + std::to_string(f) + "}");
                    }
                }
                r = k.frage(R"({"typ": "GET_STATE"})");
            }
            ASSERT_TRUE(r.value("spiel_beendet", false));
            if (tage > 0) {
                EXPECT_TRUE(warte_auf_analyse(server, 1));
            }
        }
        std::string fehler;
        auto lesend = Speicher::oeffne_lesend(datei_, fehler);
        ASSERT_TRUE(lesend) << fehler;
        auto liste = lesend->beendete(10, std::nullopt, fehler);
        ASSERT_TRUE(liste) << fehler;
        ASSERT_EQ(liste->size(), tage == 0 ? 0u : 1u);
        if (tage > 0) {
            const BeendetePartie& b = liste->front();
            EXPECT_EQ(b.plaetze[0].name, "Anna");
            EXPECT_EQ(b.endstand.platzierung.size(), 4u);
            auto protokoll = lesend->protokoll(b.nummer, fehler);
            ASSERT_TRUE(protokoll) << fehler;
            Nachspiel n = spiele_nach(*protokoll, &b.endstand);
            EXPECT_TRUE(n.ok()) << n.fehler;
            // The analysis kept is the one the log gives; Anna's random moves are found wanting
            // now and then.
            Analyselauf lauf = beginne_analyse(test::test_netz(), *protokoll);
            while (!analysiere_weiter(test::test_netz(), lauf, 1)) {
            }
            auto analyse = lesend->analyse(b.nummer, fehler);
            ASSERT_TRUE(analyse) << fehler;
            EXPECT_EQ(*analyse, lauf.ergebnis);
            EXPECT_FALSE(analyse->patzer.empty());
            // A game finished before the server's start and without its analysis gets one then.
            lesend.reset();
            sql("DELETE FROM analyse; DELETE FROM patzer");
            {
                Einstellungen e = test::LaufenderServer::schnell();
                e.zustand_datei = datei_;
                test::LaufenderServer server(e);
                EXPECT_TRUE(warte_auf_analyse(server, b.nummer));
            }
            lesend = Speicher::oeffne_lesend(datei_, fehler);
            ASSERT_TRUE(lesend) << fehler;
            analyse = lesend->analyse(b.nummer, fehler);
            ASSERT_TRUE(analyse) << fehler;
            EXPECT_EQ(*analyse, lauf.ergebnis);
        }
        lesend.reset();
        Geladen geladen;
        auto s = oeffne(geladen);
        EXPECT_TRUE(geladen.partien.empty());
        EXPECT_EQ(geladen.letzte_nummer, 1);
    }
}

// Analyses made by other weights than the loaded ones are made again in the background, oldest
// first and once: the next start finds none to redo. Until then each keeps its old one, and so
// does a game whose log does not replay, tried once in a run. Games 1 to 3: one analysed by
// these weights (with made-up blunders, which a second analysis would replace), one by other
// weights, and one by other weights whose log was spoilt.
TEST_F(Aufzeichnung, AnalysenAndererGewichteWerdenEinmalNeuGemacht) {
    std::vector<Partie> partien;
    spiele_partien(3, 21, nullptr, [&](const Partie& p) { partien.push_back(p); });
    ASSERT_EQ(partien.size(), 3u);
    for (Aktion& a : partien[2].protokoll) {
        if (a.art == Aktion::Art::Zug) {
            // The first move ends a field further than its roll.
            a = Aktion::zug(a.zeit_ms, a.farbe, a.figur(), a.von(), a.nach() + 1);
            break;
        }
    }
    const Analyse erfunden{{Patzer{1, 0, 0, 1, 0.1, 0.5}}, test::test_netz().kennung};
    const Analyse alt{erfunden.patzer, "netz-00000000"};
    {
        Geladen leer;
        auto s = oeffne(leer);
        std::string fehler;
        const auto jetzt = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        for (Partie& p : partien) {
            p.beendet_wand_ms = jetzt; // not pruned at the start
            ASSERT_TRUE(s->schreibe(p, fehler)) << fehler;
        }
        ASSERT_TRUE(s->schreibe_analyse(1, erfunden, fehler)) << fehler;
        ASSERT_TRUE(s->schreibe_analyse(2, alt, fehler)) << fehler;
        ASSERT_TRUE(s->schreibe_analyse(3, alt, fehler)) << fehler;
    }
    Analyselauf lauf = beginne_analyse(test::test_netz(), partien[1].protokoll);
    while (!analysiere_weiter(test::test_netz(), lauf, 1)) {
    }
    ASSERT_EQ(lauf.ergebnis.bewertung, test::test_netz().kennung);
    auto analyse_von = [](test::LaufenderServer& server, PartieNr n) {
        return server.auf_der_schleife([n](Server& s) {
            std::string fehler;
            auto a = s.speicher()->analyse(n, fehler);
            EXPECT_TRUE(a) << fehler;
            return a.value_or(Analyse{});
        });
    };
    const std::string gescheitert = "its log does not replay";
    for (int lauf_nr = 0; lauf_nr < 2; ++lauf_nr) {
        SCOPED_TRACE(lauf_nr);
        Einstellungen e = test::LaufenderServer::schnell();
        e.zustand_datei = datei_;
        test::LaufenderServer server(e);
        // The pass goes by the games' order and says when it is through. A deadline for slow
        // builds (the sanitizers make each evaluation some tens of times dearer), not a timing.
        ASSERT_TRUE(server.warte_auf_log("analysed by other weights is done", 1, 60000));
        EXPECT_EQ(server.log_mit(lauf_nr == 0 ? "pass over 2 finished" : "pass over 1 finished"),
                  1u);
        EXPECT_EQ(server.log_mit(gescheitert), 1u);
        EXPECT_EQ(analyse_von(server, 1), erfunden);
        EXPECT_EQ(analyse_von(server, 2), lauf_nr == 0 ? lauf.ergebnis : erfunden);
        EXPECT_EQ(analyse_von(server, 3), alt);
        EXPECT_FALSE(server.warte_auf_log(gescheitert, 2, 200)); // not tried again in the run
        if (lauf_nr == 0) {
            // Game 2's new analysis, swapped for made-up blunders: a second run that made it
            // again would replace them.
            server.auf_der_schleife([&](Server& s) {
                std::string fehler;
                EXPECT_TRUE(s.speicher()->schreibe_analyse(2, erfunden, fehler)) << fehler;
                return 0;
            });
        }
    }
}

// A finished game whose write failed keeps its record when the manager lets it go (its only
// human has left) before a later try succeeds.
TEST_F(Aufzeichnung, BeendetesSpielUeberlebtFehlgeschlagenesSchreiben) {
    std::atomic<bool> kaputt = false;
    speicher_testpunkt = [&](Testpunkt wo) {
        if (wo == Testpunkt::ImSchreiben && kaputt) {
            throw std::runtime_error("Platte voll");
        }
    };
    {
        Einstellungen e = test::LaufenderServer::schnell();
        e.zustand_datei = datei_;
        test::LaufenderServer server(e);
        auto zieleinlauf = [&](Server& s) {
            const Partie* p = s.verwaltung().partie(1);
            return p && !p->spiel.platzierung.empty();
        };
        {
            test::Klient k(server.port());
            k.tritt_bei("Anna");
            test::Json r = k.frage(R"({"typ": "START_GAME"})");
            for (int n = 0; n < 20000 && !r.value("spiel_beendet", false); ++n) {
                // From the first colour's finish on, every write fails: the last ones with it.
                kaputt = kaputt || server.auf_der_schleife(zieleinlauf);
                k.sende(R"({"typ": "WUERFELN"})");
                for (int f = 0; f < 4; ++f) {
                    k.sende(R"({"typ": "FIGUR_ZUG", "figur_idx": )" + std::to_string(f) + "}");
                }
                r = k.frage(R"({"typ": "GET_STATE"})");
            }
            ASSERT_TRUE(r.value("spiel_beendet", false));
        }
        auto vergessen = [](Server& s) { return s.verwaltung().partie(1) == nullptr; };
        for (int i = 0; i < 300 && !server.auf_der_schleife(vergessen); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(server.auf_der_schleife(vergessen));
        kaputt = false;
        ASSERT_TRUE(server.warte_auf_log("state file written again", 1, 10000));
    }
    speicher_testpunkt = nullptr;
    std::string fehler;
    auto lesend = Speicher::oeffne_lesend(datei_, fehler);
    ASSERT_TRUE(lesend) << fehler;
    auto b = lesend->beendete_partie(1, fehler);
    ASSERT_TRUE(b) << fehler;
    auto protokoll = lesend->protokoll(1, fehler);
    ASSERT_TRUE(protokoll) << fehler;
    Nachspiel n = spiele_nach(*protokoll, &b->endstand);
    EXPECT_TRUE(n.ok()) << n.fehler;
}

// At its start the server takes off the file the finished games whose days have passed while it
// was down, and keeps the others. They go in the order they were counted for the ratings: one
// that reached the file late (its end time before another's) waits for those counted before it.
TEST_F(Aufzeichnung, ServerEntferntBeimStartWasAbgelaufenIst) {
    std::vector<Partie> partien;
    spiele_partien(4, 13, nullptr, [&](const Partie& p) { partien.push_back(p); });
    const std::int64_t jetzt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    const std::int64_t tag = 86400000;
    const std::int64_t geendet[] = {jetzt - 400 * tag, jetzt - 31 * tag, jetzt - 29 * tag,
                                    jetzt - 100 * tag};
    {
        Geladen leer;
        auto s = oeffne(leer);
        std::string fehler;
        for (std::size_t i = 0; i < partien.size(); ++i) {
            partien[i].beendet_wand_ms = geendet[i];
            ASSERT_TRUE(s->schreibe(partien[i], fehler)) << fehler;
        }
    }
    {
        Einstellungen e = test::LaufenderServer::schnell();
        e.zustand_datei = datei_;
        e.beendete_behalten_tage = 30;
        test::LaufenderServer server(e);
        EXPECT_EQ(server.log_mit("removed 2 finished games older than 30 days"), 1u);
    }
    std::string fehler;
    auto lesend = Speicher::oeffne_lesend(datei_, fehler);
    ASSERT_TRUE(lesend) << fehler;
    auto liste = lesend->beendete(10, std::nullopt, fehler);
    ASSERT_TRUE(liste) << fehler;
    ASSERT_EQ(liste->size(), 2u);
    EXPECT_EQ(liste->front().nummer, partien[2].nummer);
    EXPECT_EQ(liste->back().nummer, partien[3].nummer);
}

// Runs `--export nummer` on the state file `datei`, its output kept in `ausgabe`; its exit
// status, -1 when it did not end by itself.
int exportiere_aus(const std::string& datei, const std::string& nummer, std::string& ausgabe) {
    test::Kind kind;
    const std::string aus = datei + "-export-" + nummer + ".txt";
    EXPECT_TRUE(test::starte(kind, test::server_programm(), {"--state", datei, "--export", nummer},
                             {}, aus));
    auto status = kind.warte_auf_ende(10s);
    ausgabe = test::lies_datei(aus);
    fs::remove(aus);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// --export prints a finished game as JSON and exits 0; an unknown one exits 1 with a message.
// Either way the file and its folder stay exactly as they were.
TEST_F(Aufzeichnung, ExportLiestNurUndGibtJson) {
    Partie partie;
    {
        Geladen leer;
        auto s = oeffne(leer);
        spiele_partien(2, 11, s.get(), [&](const Partie& p) {
            if (p.nummer == 2) {
                partie = p;
            }
        });
    }
    auto ordnerinhalt = [&] {
        std::map<std::string, std::string> inhalt;
        for (const auto& e : fs::directory_iterator(ordner_)) {
            inhalt[e.path().filename().string()] = test::lies_datei(e.path().string());
        }
        return inhalt;
    };
    const auto vorher = ordnerinhalt();
    ASSERT_EQ(vorher.size(), 1u); // the server closed cleanly: no log beside it
    auto exportiere = [&](const std::string& nummer, std::string& ausgabe) {
        return exportiere_aus(datei_, nummer, ausgabe);
    };
    std::string ausgabe;
    ASSERT_EQ(exportiere("2", ausgabe), 0) << ausgabe;
    EXPECT_EQ(ordnerinhalt(), vorher);
    Json j = Json::parse(ausgabe, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << ausgabe;
    EXPECT_EQ(j["partie"], 2);
    EXPECT_EQ(j["plaetze"][0]["name"], "Anna");
    EXPECT_EQ(j["plaetze"][0]["mensch"], true);
    EXPECT_EQ(j["plaetze"][3]["bot_stufe"], "normal");
    EXPECT_EQ(j["platzierung"], partie.spiel.platzierung);
    EXPECT_EQ(j["beendet_ms"], *partie.beendet_wand_ms);
    ASSERT_EQ(j["aktionen"].size(), partie.protokoll.size());
    for (std::size_t i = 0; i < partie.protokoll.size(); ++i) {
        const Aktion& a = partie.protokoll[i];
        const Json& e = j["aktionen"][i];
        EXPECT_EQ(e["zeit_ms"], a.zeit_ms);
        EXPECT_EQ(e["art"], art_name(a.art));
        EXPECT_EQ(e["farbe"], a.farbe);
        if (a.art == Aktion::Art::Zug) {
            EXPECT_EQ(e["figur"], a.figur());
            EXPECT_EQ(e["von"], a.von());
            EXPECT_EQ(e["nach"], a.nach());
        } else if (a.art == Aktion::Art::Wurf) {
            EXPECT_EQ(e["wert"], a.augen());
        }
    }
    ASSERT_EQ(exportiere("3", ausgabe), 1);
    EXPECT_NE(ausgabe.find("no finished game 3"), std::string::npos) << ausgabe;
    EXPECT_EQ(ordnerinhalt(), vorher);
}

// A game's chat in its log: the lines, and the bytes of their text.
std::pair<std::size_t, std::size_t> chat_im_protokoll(const std::vector<Aktion>& protokoll) {
    std::pair<std::size_t, std::size_t> chat;
    for (const Aktion& a : protokoll) {
        if (a.art == Aktion::Art::Chat) {
            chat.first += 1;
            chat.second += a.text.size();
        }
    }
    return chat;
}

// One number from a query of the file, through a connection of its own.
std::int64_t zahl_in(const std::string& datei, const std::string& sql) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(datei.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr);
    const std::int64_t wert = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
    sqlite3_finalize(q);
    sqlite3_close(db);
    return wert;
}

// Four humans from four networks chat as fast as the rate lets them, from the lobby, where Anna
// waits alone as long as she likes, to the game's end and past it. The log, in memory and on
// file, keeps a game's first 500 chat lines and no more than 64 KiB of their text; every line
// after still reaches the players, and is counted with the game: in memory, in its row and so
// after a restart, in its packed log once finished, and in --export. What is said after the end
// is no part of the game's log and leaves it as it was. The log replays, is analysed and rated.
TEST_F(Aufzeichnung, ChatFuelltDasProtokollNurBisZurGrenze) {
    constexpr std::size_t ZEILEN = 500;
    constexpr std::size_t BYTES = 64 * 1024;
    struct Fall {
        const char* was;
        std::string text;     // each line, before its number
        std::size_t behalten; // the chat lines the log keeps
    };
    // The longest lines: 200 characters of two bytes each.
    std::string lang;
    for (int i = 0; i < 197; ++i) {
        lang += "ß";
    }
    const std::vector<Fall> faelle = {
        {"short lines: their number is capped", "hallo ", ZEILEN},
        {"long lines: their text is capped", lang, BYTES / (lang.size() + 3)},
    };
    const std::array<std::string, 4> namen = {"Anna", "Bernd", "Carla", "Dora"};
    auto leise = [](PartieNr, const std::string&, const std::string&) {};
    for (std::size_t fall = 0; fall < faelle.size(); ++fall) {
        const Fall& f = faelle[fall];
        SCOPED_TRACE(f.was);
        const std::string datei =
            (ordner_ / ("chat-" + std::to_string(fall) + ".sqlite3")).string();
        std::string fehler;
        Geladen leer;
        auto s = Speicher::oeffne(datei, leer, fehler);
        ASSERT_TRUE(s) << fehler;
        Vorgaben vg;
        vg.wanduhr_ab_ms = WANDUHR;
        Verwaltung v(vg, 9, leise, test::test_netz());
        std::int64_t t = 0;
        const PartieNr n = v.beitreten(1, namen[0], "127.0.0.1", t).partie;
        std::uint64_t gesagt = 0; // chat lines the players got to see
        std::uint64_t nr = 0;
        // Each seat's next line, when its rate lets it in: every 2 s.
        auto alle_sagen = [&](std::size_t menschen) {
            t += CHAT_FENSTER_MS / CHAT_ZEILEN_PRO_FENSTER;
            for (std::size_t i = 0; i < menschen; ++i) {
                const std::uint64_t davor = v.partie(n)->chat_zaehler;
                v.chat(i + 1, f.text + std::to_string(100 + nr++ % 900), t);
                gesagt += v.partie(n)->chat_zaehler - davor;
            }
        };
        auto erwarte_begrenzt = [&](const Partie& p, std::uint64_t ausgelassen) {
            const auto [zeilen, bytes] = chat_im_protokoll(p.protokoll);
            EXPECT_LE(zeilen, ZEILEN);
            EXPECT_LE(bytes, BYTES);
            EXPECT_EQ(zeilen, std::min<std::uint64_t>(ausgelassen + zeilen, f.behalten));
            EXPECT_EQ(p.chat_ausgelassen, ausgelassen);
        };
        for (int i = 0; i < 300; ++i) {
            alle_sagen(1);
        }
        ASSERT_EQ(gesagt, 300u); // every line was within the rate
        erwarte_begrenzt(*v.partie(n), gesagt - std::min<std::uint64_t>(gesagt, f.behalten));
        for (VerbindungsId id = 2; id <= 4; ++id) {
            v.beitreten(id, namen[id - 1], "127.0.0." + std::to_string(id), t);
        }
        v.starten(1, t);
        std::map<int, VerbindungsId> menschen = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
        for (int schritte = 0; schritte < 100000 && !v.partie(n)->spiel.beendet; ++schritte) {
            alle_sagen(4);
            schritt(v, n, menschen, t);
            sichere(v, *s);
            if (schritte == 100) {
                // A restart in the middle: the game comes back with its log and its count.
                const Partie vorher = *v.partie(n);
                s.reset();
                EXPECT_EQ(zahl_in(datei, "SELECT count(*) FROM aktion WHERE art = 8"),
                          static_cast<std::int64_t>(chat_im_protokoll(vorher.protokoll).first));
                EXPECT_LE(zahl_in(datei, "SELECT sum(length(CAST(text AS BLOB))) FROM aktion "
                                         "WHERE art = 8"),
                          static_cast<std::int64_t>(BYTES));
                EXPECT_EQ(zahl_in(datei, "SELECT chat_ausgelassen FROM partie"),
                          static_cast<std::int64_t>(vorher.chat_ausgelassen));
                Geladen geladen;
                s = Speicher::oeffne(datei, geladen, fehler);
                ASSERT_TRUE(s) << fehler;
                ASSERT_EQ(geladen.partien.size(), 1u);
                EXPECT_TRUE(geladen.partien[0].protokoll == vorher.protokoll);
                EXPECT_EQ(geladen.partien[0].chat_ausgelassen, vorher.chat_ausgelassen);
            }
        }
        const Partie p = *v.partie(n);
        ASSERT_TRUE(p.spiel.beendet);
        EXPECT_GT(gesagt, ZEILEN * 2);
        erwarte_begrenzt(p, gesagt - f.behalten);
        alle_sagen(4);
        sichere(v, *s);
        EXPECT_EQ(v.partie(n)->chat.back().find(namen[3] + ": " + f.text), 0u);
        EXPECT_TRUE(v.partie(n)->protokoll == p.protokoll);
        EXPECT_EQ(v.partie(n)->chat_ausgelassen, p.chat_ausgelassen);
        s.reset();

        EXPECT_EQ(zahl_in(datei, "SELECT count(*) FROM aktion"), 0);
        EXPECT_EQ(zahl_in(datei, "SELECT chat_ausgelassen FROM partie"),
                  static_cast<std::int64_t>(p.chat_ausgelassen));
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(datei.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT daten FROM ablauf", -1, &q, nullptr);
        ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
        auto ablauf =
            entpacke(std::string_view(static_cast<const char*>(sqlite3_column_blob(q, 0)),
                                      static_cast<std::size_t>(sqlite3_column_bytes(q, 0))),
                     fehler);
        sqlite3_finalize(q);
        sqlite3_close(db);
        ASSERT_TRUE(ablauf) << fehler;
        EXPECT_TRUE(ablauf->protokoll == p.protokoll);
        EXPECT_EQ(ablauf->chat_ausgelassen, p.chat_ausgelassen);

        std::string ausgabe;
        ASSERT_EQ(exportiere_aus(datei, std::to_string(n), ausgabe), 0) << ausgabe;
        const Json j = Json::parse(ausgabe, nullptr, false);
        EXPECT_EQ(j["chat_ausgelassen"], p.chat_ausgelassen) << ausgabe.substr(0, 200);
        EXPECT_EQ(j["aktionen"].size(), p.protokoll.size());

        auto lesend = Speicher::oeffne_lesend(datei, fehler);
        ASSERT_TRUE(lesend) << fehler;
        auto b = lesend->beendete_partie(n, fehler);
        ASSERT_TRUE(b) << fehler;
        EXPECT_EQ(b->chat_ausgelassen, p.chat_ausgelassen);
        EXPECT_TRUE(spiele_nach(p.protokoll, &b->endstand).ok());
        Analyselauf lauf = beginne_analyse(test::test_netz(), p.protokoll);
        while (!analysiere_weiter(test::test_netz(), lauf, 64)) {
        }
        EXPECT_TRUE(lauf.fehler.empty()) << lauf.fehler;
        auto pruefung = lesend->pruefe_wertungen(fehler);
        ASSERT_TRUE(pruefung) << fehler;
        EXPECT_EQ(pruefung->spiele, 1u);
        EXPECT_TRUE(pruefung->unterschiede.empty());
    }
}

// --check-ratings counts the ratings of the file again and says whether they agree (exit 0) or
// which name differs (exit 1), reading the file only.
TEST_F(Aufzeichnung, RatingsPruefungSagtObAllesStimmt) {
    {
        Geladen leer;
        auto s = oeffne(leer);
        spiele_partien(3, 17, s.get(), [](const Partie&) {});
    }
    auto pruefe = [&](std::string& ausgabe) {
        test::Kind kind;
        const std::string datei =
            (ordner_.parent_path() / (ordner_.filename().string() + "-pruefung.txt")).string();
        EXPECT_TRUE(test::starte(kind, test::server_programm(),
                                 {"--state", datei_, "--check-ratings"}, {}, datei));
        auto status = kind.warte_auf_ende(10s);
        ausgabe = test::lies_datei(datei);
        fs::remove(datei);
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    };
    std::string ausgabe;
    ASSERT_EQ(pruefe(ausgabe), 0) << ausgabe;
    EXPECT_NE(ausgabe.find("3 names on file, 3 finished games counted again: all agree"),
              std::string::npos)
        << ausgabe;
    sql("UPDATE wertung SET mu = mu + 0.5 WHERE name = 'Anna'");
    ASSERT_EQ(pruefe(ausgabe), 1) << ausgabe;
    EXPECT_NE(ausgabe.find("1 differ\n  Anna: on file mu "), std::string::npos) << ausgabe;
}

// A running server packs the logs an older version of the file kept in rows, in the background,
// says so once, and the replays read the same before and after. The file, which the older
// version made to keep the space its deletes free, is rewritten once before the server serves,
// and gives the space the packing freed back to the system: it shrinks. A file the server makes
// gives space back from the start.
TEST_F(Aufzeichnung, ServerPacktAlteProtokolleImHintergrund) {
    std::vector<Partie> partien;
    {
        Geladen leer;
        auto s = oeffne(leer);
        spiele_partien(5, 23, s.get(), [&](const Partie& p) { partien.push_back(p); });
    }
    EXPECT_EQ(zahl_in(datei_, "PRAGMA auto_vacuum"), 2); // incremental
    protokolle_als_zeilen(partien);
    sql(zb::test::ZURUECK_AUF_SCHEMA_4);
    ASSERT_EQ(zahl_in(datei_, "PRAGMA auto_vacuum"), 0);
    const auto vorher = fs::file_size(datei_);
    Einstellungen e = test::LaufenderServer::schnell();
    e.zustand_datei = datei_;
    e.beendete_behalten_tage = 36500; // the games ended long ago
    auto log_von = [](const test::LaufenderServer& server) {
        std::string log;
        for (const std::string& zeile : server.log()) {
            log += zeile + "\n";
        }
        return log;
    };
    {
        test::LaufenderServer server(e);
        const bool gepackt = server.warte_auf_log(
            "packed the logs of 5 finished games an older version kept in rows", 1, 30000);
        ASSERT_TRUE(gepackt) << log_von(server);
        ASSERT_TRUE(server.warte_auf_log(" free pages (", 1, 30000)) << log_von(server);
        EXPECT_EQ(server.log_mit("keeps the space it frees: rewriting it once before serving"), 1u);
        EXPECT_EQ(server.log_mit("rewrote the state file in "), 1u) << log_von(server);
    }
    EXPECT_LT(fs::file_size(datei_), vorher / 2) << vorher;
    EXPECT_EQ(zahl_in(datei_, "PRAGMA auto_vacuum"), 2);
    EXPECT_EQ(zahl_in(datei_, "PRAGMA freelist_count"), 0);
    {
        // Once is enough, and nothing is left to give back.
        test::LaufenderServer server(e);
        ASSERT_TRUE(server.warte_auf_log("restored 0 games", 1)) << log_von(server);
        EXPECT_EQ(server.log_mit("rewriting it once"), 0u);
    }
    std::string fehler;
    auto lesend = Speicher::oeffne_lesend(datei_, fehler);
    ASSERT_TRUE(lesend) << fehler;
    for (const Partie& p : partien) {
        EXPECT_TRUE(lesend->protokoll(p.nummer, fehler) == p.protokoll)
            << p.nummer << ": " << fehler;
    }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(datei_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM ablauf), (SELECT count(*) FROM aktion)",
                       -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), 5);
    EXPECT_EQ(sqlite3_column_int(q, 1), 0);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

} // namespace
} // namespace zb::server

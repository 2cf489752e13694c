// SPDX-License-Identifier: MIT
// Lobbies, seats and games without any network: the Verwaltung driven with explicit times.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <numeric>

#include "server/spiel/analyse.h"
#include "server/spiel/nachspiel.h"
#include "server/test_netz.h"
#include "server/verwaltung/verwaltung.h"

namespace zb::server {
namespace {

using Json = nlohmann::json;

// A started game as read back from the state file: game `nummer`, bots on every seat, the
// caller puts the left humans in.
Partie gelesene_partie(PartieNr nummer) {
    Partie p;
    p.nummer = nummer;
    p.gestartet = true;
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        p.plaetze[i].name = bot_name(i);
    }
    return p;
}

class VerwaltungTest : public ::testing::Test {
  protected:
    static constexpr std::int64_t BOT = 700;
    static constexpr std::int64_t FRIST = 45000;

    Verwaltung v{Vorgaben{BOT, FRIST}, 42,
                 [this](int partie, const std::string& text, const std::string&) {
                     log.push_back(std::to_string(partie) + " " + text);
                 },
                 test::test_netz()};
    std::vector<std::string> log;

    Verwaltung::Beitritt tritt_bei(VerbindungsId id, const std::string& name,
                                   const std::string& adresse = "127.0.0.1",
                                   std::int64_t jetzt = 0) {
        return v.beitreten(id, name, adresse, jetzt);
    }
    Json record(VerbindungsId id) { return Json::parse(*v.zustand(id)); }
    std::size_t log_mit(const std::string& teil) const {
        return std::count_if(log.begin(), log.end(), [&](const std::string& z) {
            return z.find(teil) != std::string::npos;
        });
    }
};

TEST_F(VerwaltungTest, PlaetzeDerReiheNachDannNeueLobby) {
    const char* farben[] = {"GELB", "GRUEN", "ROT", "BLAU"};
    for (int i = 0; i < 4; ++i) {
        auto b =
            tritt_bei(i + 1, i == 1 ? std::string() : std::string("P").append(std::to_string(i)));
        EXPECT_EQ(b.partie, 1);
        EXPECT_EQ(b.platz, i);
        Json a = Json::parse(*b.antwort);
        EXPECT_EQ(a["meine_farbe"], farben[i]);
        EXPECT_EQ(a["spieler_idx"], i);
    }
    Json r = record(1);
    EXPECT_EQ(r["spieler_namen"]["GRUEN"], "Spieler 2"); // empty name: "Spieler " + seat + 1
    EXPECT_EQ(r["ist_bot"],
              (Json{{"GELB", false}, {"GRUEN", false}, {"ROT", false}, {"BLAU", false}}));
    auto fuenfter = tritt_bei(5, "Eva");
    EXPECT_EQ(fuenfter.partie, 2);
    EXPECT_EQ(fuenfter.platz, 0);
    EXPECT_EQ(log_mit("join"), 5u);
}

TEST_F(VerwaltungTest, FreieSitzeSindBots) {
    tritt_bei(1, "Anna");
    Json r = record(1);
    EXPECT_EQ(r["ist_bot"],
              (Json{{"GELB", false}, {"GRUEN", true}, {"ROT", true}, {"BLAU", true}}));
    EXPECT_EQ(r["spieler_namen"]["ROT"], "Bot Carla");
}

TEST_F(VerwaltungTest, NurPlatzNullStartet) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd");
    auto vorher = v.zustand(1);
    EXPECT_EQ(v.starten(2, 10), vorher); // seat 1: nothing changes, the same record comes back
    EXPECT_FALSE(record(1)["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(Json::parse(*v.starten(1, 10))["spiel_gestartet"].get<bool>());
    auto gestartet = v.zustand(1);
    EXPECT_EQ(v.starten(1, 20), gestartet); // once started, again nothing
    // A running game takes no joiners.
    EXPECT_EQ(tritt_bei(3, "Carl").partie, 2);
    EXPECT_EQ(log_mit("start"), 1u);
}

TEST_F(VerwaltungTest, PlatzNullGehtUndDieWartendenSpielen) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd");
    v.trennen(1, 5);
    Json r = record(2);
    EXPECT_TRUE(r["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(r["ist_bot"]["GELB"].get<bool>());
    EXPECT_EQ(r["spieler_namen"]["GELB"], "Bot Anna");
}

TEST_F(VerwaltungTest, LobbyOhneMenschenVerschwindet) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd");
    v.trennen(2, 5); // not seat 0: the seat just frees again
    EXPECT_FALSE(record(1)["spiel_gestartet"].get<bool>());
    EXPECT_EQ(tritt_bei(3, "Carl").platz, 1);
    v.trennen(3, 6);
    v.trennen(1, 7);
    EXPECT_EQ(v.anzahl_partien(), 0u);
    EXPECT_EQ(log_mit("removed"), 1u);
}

TEST_F(VerwaltungTest, TrennenGibtBotUndNameHoltDenPlatzZurueck) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd");
    v.starten(1, 0);
    v.trennen(2, 10);
    Json r = record(1);
    EXPECT_TRUE(r["ist_bot"]["GRUEN"].get<bool>());
    EXPECT_EQ(r["spieler_namen"]["GRUEN"], "Bernd");
    // Another name does not take the seat, it opens a lobby.
    EXPECT_EQ(tritt_bei(3, "Bernhard").partie, 2);
    auto b = tritt_bei(4, " Bernd ");
    EXPECT_EQ(b.partie, 1);
    EXPECT_EQ(b.platz, 1);
    Json a = Json::parse(*b.antwort);
    EXPECT_EQ(a["meine_farbe"], "GRUEN");
    EXPECT_TRUE(a["state"]["spiel_gestartet"].get<bool>());
    EXPECT_FALSE(a["state"]["ist_bot"]["GRUEN"].get<bool>());
    EXPECT_EQ(log_mit("rejoin"), 1u);
    // The seat is taken again: a second "Bernd" is a new player.
    EXPECT_NE(tritt_bei(5, "Bernd").partie, 1);
}

// The last human drops: nothing moves and no time-out runs until a human of the game comes back,
// however long that takes within the rejoin window.
TEST_F(VerwaltungTest, EinsamerSpielerGehtAmZugUndKommtZurueck) {
    tritt_bei(1, "Anna");
    v.starten(1, 0);
    v.takt(BOT);
    ASSERT_EQ(record(1)["aktueller_spieler_idx"], 0); // GELB, Anna, is on turn
    const Spiel vorher = v.partie(1)->spiel;
    v.trennen(1, 10);
    const std::int64_t fenster = Vorgaben{}.rejoin_fenster_ms;
    EXPECT_EQ(v.naechste_frist(), 10 + fenster);
    v.takt(10 + fenster - 1); // long past the turn time-out and any bot pause
    ASSERT_NE(v.partie(1), nullptr);
    EXPECT_EQ(v.partie(1)->spiel, vorher);
    EXPECT_EQ(log_mit("paused"), 1u);

    auto b = tritt_bei(2, "Anna", "127.0.0.1", 10 + fenster - 1);
    EXPECT_EQ(b.partie, 1);
    EXPECT_EQ(b.platz, 0);
    EXPECT_EQ(v.partie(1)->spiel, vorher);
    EXPECT_EQ(v.naechste_frist(), 10 + fenster - 1 + FRIST); // a whole turn from the rejoin
    EXPECT_EQ(log_mit("resumed"), 1u);
}

// What happens to the players is told in the game's chat, in lines the client shows whole (a
// long name is cut). A seat that comes and goes in a loop is told about once a minute: a
// leaving within a minute of the last one told waits for the bot's next turn for the seat
// after that minute, and a return from an untold leaving goes untold. Game 7 comes from the
// state file; the rules' own lines (captures, placings) are left out here.
TEST_F(VerwaltungTest, ChatSagtWasMitDenSpielernGeschieht) {
    constexpr std::int64_t SEK = 1000;
    constexpr std::int64_t MIN = 60 * SEK;
    Partie gelesen = gelesene_partie(7);
    gelesen.plaetze[0] = {"Anna", std::nullopt, true, "127.0.0.1"};
    gelesen.plaetze[1] = {"Bernd", std::nullopt, true, "127.0.0.2"};
    gelesen.plaetze[2] = {"Maximiliane Zwirbelstein", std::nullopt, true, "127.0.0.3"};
    gelesen.chat = {"Anna: bis morgen"};
    gelesen.chat_zaehler = 1;

    std::uint64_t gesehen = 0;
    auto neue_zeilen = [&] {
        const Partie& p = *v.partie(7);
        std::vector<std::string> neu;
        for (std::uint64_t nr = gesehen + 1; nr <= p.chat_zaehler; ++nr) {
            const std::string& zeile = p.chat[p.chat.size() - (p.chat_zaehler - nr) - 1];
            if (zeile.find(" schlägt ") == std::string::npos &&
                zeile.find(" ist Platz ") == std::string::npos) {
                neu.push_back(zeile);
            }
        }
        gesehen = p.chat_zaehler;
        return neu;
    };
    auto komme = [&](VerbindungsId id, const char* name, const char* adresse) {
        return [=, this](std::int64_t& jetzt) {
            ASSERT_EQ(v.beitreten(id, name, adresse, jetzt).partie, 7);
        };
    };
    auto gehe = [&](VerbindungsId id) {
        return [=, this](std::int64_t& jetzt) { v.trennen(id, jetzt); };
    };
    struct Schritt {
        const char* was;
        std::int64_t nach; // ms after the step before; the game's timer runs meanwhile
        std::function<void(std::int64_t&)> tue;
        std::vector<std::string> zeilen;
    };
    const std::vector<Schritt> schritte = {
        {"the server restarts with the game on file",
         0,
         [&](std::int64_t& jetzt) {
             v.stelle_wieder_her({gelesen}, 7, jetzt);
             gesehen = 1;
         },
         {"Server-Neustart: Spiel gerettet"}},
        {"Anna comes back to the restored game",
         5 * MIN,
         komme(1, "Anna", "127.0.0.1"),
         {"Anna (GELB) ist zurück", "Spiel 7 lief vor dem Neustart", "Das Spiel geht weiter"}},
        {"a long name is cut",
         SEK,
         komme(2, "Maximiliane Zwirbelstein", "127.0.0.3"),
         {"Maximiliane Zw… (ROT) ist zurück"}},
        {"she leaves",
         SEK,
         gehe(2),
         {"Maximiliane… (ROT) ist gegangen", "Ein Bot spielt ROT weiter"}},
        {"Bernd comes back", SEK, komme(3, "Bernd", "127.0.0.2"), {"Bernd (GRUEN) ist zurück"}},
        {"Bernd leaves",
         SEK,
         gehe(3),
         {"Bernd (GRUEN) ist gegangen", "Ein Bot spielt GRUEN weiter"}},
        {"and comes back", SEK, komme(4, "Bernd", "127.0.0.2"), {"Bernd (GRUEN) ist zurück"}},
        {"leaves again within the minute: owed", SEK, gehe(4), {}},
        {"comes back: the untold leaving's return is untold",
         SEK,
         komme(5, "Bernd", "127.0.0.2"),
         {}},
        {"leaves again: owed", SEK, gehe(5), {}},
        {"Anna sleeps: 45 s after her return her turn times out; GRUEN's bot turn right after is "
         "within the minute",
         FRIST - 8 * SEK,
         nullptr,
         {"Zeit um: Bot spielt für GELB"}},
        {"GRUEN's next bot turn, after the minute, tells the owed leaving; Anna's next time-outs "
         "are not told again while she sleeps",
         2 * MIN,
         nullptr,
         {"Bernd (GRUEN) ist gegangen", "Ein Bot spielt GRUEN weiter"}},
        {"Anna wakes and rolls on her turn",
         0,
         [&](std::int64_t& jetzt) {
             while (v.partie(7)->spiel.am_zug != 0) {
                 jetzt = *v.naechste_frist();
                 v.takt(jetzt);
             }
             v.wuerfeln(1, jetzt);
         },
         {}},
        {"so her next time-out is told again", 2 * MIN, nullptr, {"Zeit um: Bot spielt für GELB"}},
        {"Anna, the last human, leaves: the game waits",
         SEK,
         gehe(1),
         {"Anna (GELB) ist gegangen"}},
        {"Bernd comes back to the waiting game",
         12 * MIN,
         komme(6, "Bernd", "127.0.0.2"),
         {"Bernd (GRUEN) ist zurück", "Spiel 7 wartete 12 Minuten", "Das Spiel geht weiter"}},
        {"Bernd leaves: the game waits again", SEK, gehe(6), {"Bernd (GRUEN) ist gegangen"}},
        {"his return is told, the game's going on was told a moment ago",
         SEK,
         komme(7, "Bernd", "127.0.0.2"),
         {"Bernd (GRUEN) ist zurück"}},
        {"leaves within the minute: owed", SEK, gehe(7), {}},
        {"and back: untold", SEK, komme(8, "Bernd", "127.0.0.2"), {}},
    };
    std::int64_t jetzt = 0;
    for (const Schritt& s : schritte) {
        const std::int64_t ziel = jetzt + s.nach;
        for (auto f = v.naechste_frist(); f && *f <= ziel; f = v.naechste_frist()) {
            v.takt(*f);
        }
        jetzt = ziel;
        if (s.tue) {
            s.tue(jetzt);
        }
        ASSERT_NE(v.partie(7), nullptr) << s.was;
        EXPECT_EQ(neue_zeilen(), s.zeilen) << s.was;
    }
    for (const std::string& zeile : v.partie(7)->chat) {
        EXPECT_LE(
            std::count_if(zeile.begin(), zeile.end(), [](char c) { return (c & 0xC0) != 0x80; }),
            static_cast<std::ptrdiff_t>(CHAT_ZEILE_SICHTBAR))
            << zeile;
    }
}

// A server that restarts again and again tells each game of it once, not at every restart.
TEST(VerwaltungWiederherstellen, NeustartZeileNurEinmal) {
    Partie p = gelesene_partie(1);
    p.plaetze[0] = {"Anna", std::nullopt, true, "127.0.0.1"};
    p.chat = {"Anna: gleich wieder da"};
    p.chat_zaehler = 1;
    Verwaltung erster(Vorgaben{}, 1, nullptr, test::test_netz());
    erster.stelle_wieder_her({p}, 1, 0);
    Partie wieder = *erster.partie(1);
    Verwaltung zweiter(Vorgaben{}, 1, nullptr, test::test_netz());
    zweiter.stelle_wieder_her({wieder}, 1, 0);
    EXPECT_EQ(
        zweiter.partie(1)->chat,
        (std::deque<std::string>{"Anna: gleich wieder da", "Server-Neustart: Spiel gerettet"}));
}

TEST_F(VerwaltungTest, NiemandKommtZurueckSpielVerschwindetNachDemFenster) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd");
    v.starten(1, 0);
    v.trennen(1, 1);
    ASSERT_EQ(v.anzahl_partien(), 1u); // Bernd plays on; Anna's seat is a bot's meanwhile
    EXPECT_TRUE(record(2)["ist_bot"]["GELB"].get<bool>());
    v.trennen(2, 2);
    const std::int64_t fenster = Vorgaben{}.rejoin_fenster_ms;
    v.takt(2 + fenster - 1);
    EXPECT_EQ(v.anzahl_partien(), 1u);
    v.takt(2 + fenster);
    EXPECT_EQ(v.anzahl_partien(), 0u);
    EXPECT_EQ(log_mit("nobody rejoined"), 1u);
    EXPECT_FALSE(v.naechste_frist().has_value());
    EXPECT_EQ(tritt_bei(3, "Anna").partie, 2); // nothing to come back to
}

// One network cannot leave any number of games waiting, however many addresses it uses: one
// more than the cap gives up the game that has waited longest (here not the lowest number).
TEST_F(VerwaltungTest, WartendeSpieleJeNetzBegrenzt) {
    const auto n = static_cast<VerbindungsId>(MAX_WARTENDE_PRO_ADRESSE) + 1;
    auto adresse = [](VerbindungsId id) { return "2001:db8::" + std::to_string(id); };
    for (VerbindungsId id = 1; id <= n; ++id) {
        // A new name each time, or the join would take the left seat back.
        auto b = tritt_bei(id, "Anna " + std::to_string(id), adresse(id), 0);
        ASSERT_EQ(b.partie, static_cast<PartieNr>(id));
        v.starten(id, 0);
    }
    for (VerbindungsId id = 2; id <= n; ++id) {
        v.trennen(id, static_cast<std::int64_t>(id));
    }
    v.trennen(1, 100); // game 1 waits least
    EXPECT_EQ(v.anzahl_partien(), MAX_WARTENDE_PRO_ADRESSE);
    EXPECT_NE(v.partie(1), nullptr);
    EXPECT_EQ(v.partie(2), nullptr);
    EXPECT_EQ(log_mit("games waiting for players from 2001:db8::/64"), 1u);
    // Another network has its own allowance.
    tritt_bei(100, "Bernd", "2001:db8:0:1::7");
    v.starten(100, 100);
    v.trennen(100, 100);
    EXPECT_EQ(v.anzahl_partien(), MAX_WARTENDE_PRO_ADRESSE + 1);
}

// Games taken in from the state file count against the network they were last left from, and
// the cap holds for them as it does while the server runs; the games given up leave the file.
TEST(VerwaltungWiederherstellen, WartendeSpieleBegrenzt) {
    std::vector<Partie> partien;
    for (PartieNr nr = 1; nr <= 20; ++nr) {
        Partie p = gelesene_partie(nr);
        p.plaetze[0] = {"Anna", std::nullopt, true, "2001:db8::" + std::to_string(nr)};
        p.plaetze[1] = {"Bernd", std::nullopt, true, "127.0.0.9"};
        // Game 20 was last left from Bernd's address, the others from Anna's /64.
        p.verwaist_von = nr == 20 ? "127.0.0.9" : "";
        partien.push_back(std::move(p));
    }
    Verwaltung v(Vorgaben{}, 1, nullptr, test::test_netz());
    v.stelle_wieder_her(std::move(partien), 20, 0);
    EXPECT_EQ(v.anzahl_partien(), MAX_WARTENDE_PRO_ADRESSE + 1);
    // Every game is written again (with its line about the restart); those given up are off.
    std::vector<PartieNr> weg;
    for (PartieNr nr : v.nimm_geaenderte()) {
        if (!v.partie(nr)) {
            weg.push_back(nr);
        }
    }
    std::sort(weg.begin(), weg.end());
    EXPECT_EQ(weg, (std::vector<PartieNr>{1, 2, 3})); // all waited alike: the oldest go
    EXPECT_NE(v.partie(20), nullptr);
}

// The games held in all are capped, whatever the networks. 300 networks each start a game and
// leave it: only the newest half of the cap keep waiting, and Anna's running game is never given
// up. New games take the room of the longest waiting; once every game held has a human, a join
// that needs a new game is refused, while one into a waiting game still goes back to its seat.
TEST(VerwaltungGesamt, SpieleInSummeBegrenzt) {
    constexpr std::size_t MAX = 20;
    Vorgaben vorgaben;
    vorgaben.max_partien = MAX;
    std::vector<std::string> log;
    Verwaltung v(
        vorgaben, 1,
        [&](PartieNr, const std::string& text, const std::string&) { log.push_back(text); },
        test::test_netz());
    auto netz = [](int i) {
        return "10." + std::to_string(i / 250 + 1) + "." + std::to_string(i % 250) + ".1";
    };
    auto wartende = [&] {
        std::vector<PartieNr> w;
        for (const auto& [nr, p] : v.partien()) {
            if (p.verwaist_seit_ms) {
                w.push_back(nr);
            }
        }
        return w;
    };
    std::int64_t t = 0;
    const PartieNr anna = v.beitreten(1, "Anna", "192.0.2.1", t).partie;
    v.starten(1, t);
    VerbindungsId id = 2;
    std::vector<PartieNr> flut;
    for (int i = 0; i < 300; ++i, ++id, t += 10) {
        flut.push_back(v.beitreten(id, "Flut " + std::to_string(i), netz(i), t).partie);
        ASSERT_NE(flut.back(), 0) << i;
        v.starten(id, t);
        v.trennen(id, t);
        ASSERT_LE(v.anzahl_partien(), MAX);
    }
    ASSERT_NE(v.partie(anna), nullptr);
    EXPECT_EQ(wartende(), std::vector<PartieNr>(flut.end() - MAX / 2, flut.end()));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& z) {
                                return z.find("more than 10 games waiting for players in all") !=
                                       std::string::npos;
                            }),
              300 - static_cast<int>(MAX / 2));

    // Players who stay: each new game takes a waiting one's room, the longest waiting first.
    std::vector<VerbindungsId> bleiben;
    for (int i = 300; v.anzahl_partien() < MAX || !wartende().empty(); ++i, ++id, t += 10) {
        const bool voll = v.anzahl_partien() == MAX;
        const PartieNr aeltestes = wartende().empty() ? 0 : wartende().front();
        ASSERT_NE(v.beitreten(id, "Spieler " + std::to_string(i), netz(i), t).partie, 0);
        v.starten(id, t);
        bleiben.push_back(id);
        EXPECT_LE(v.anzahl_partien(), MAX);
        if (aeltestes) {
            EXPECT_EQ(v.partie(aeltestes) == nullptr, voll) << i;
        }
    }
    EXPECT_EQ(bleiben.size(), MAX - 1);
    auto abgelehnt = v.beitreten(id, "Zu viel", netz(999), t);
    EXPECT_EQ(abgelehnt.partie, 0);
    EXPECT_FALSE(abgelehnt.antwort);
    EXPECT_EQ(v.partie_von(id), 0);
    EXPECT_EQ(v.anzahl_partien(), MAX);
    ASSERT_NE(v.partie(anna), nullptr);

    // A player of a running game who leaves makes it wait: its seat is still there to go back
    // to, and now a new game may take its room again.
    v.trennen(bleiben.front(), t);
    const PartieNr verlassen = wartende().at(0);
    EXPECT_EQ(v.beitreten(++id, "Spieler 300", netz(300), t).partie, verlassen);
    v.trennen(id, t);
    EXPECT_NE(v.beitreten(++id, "Neu", netz(1000), t).partie, 0);
    EXPECT_EQ(v.partie(verlassen), nullptr);
}

// A restart with more games on file than half the cap (a server that ran with a larger one)
// keeps only the newest waiting; the rest are given up and leave the file.
TEST(VerwaltungWiederherstellen, InSummeHoechstensHalbSovieleWartende) {
    std::vector<Partie> partien;
    for (PartieNr nr = 1; nr <= 30; ++nr) {
        Partie p = gelesene_partie(nr);
        p.plaetze[0] = {"Anna", std::nullopt, true, "10.0." + std::to_string(nr) + ".1"};
        partien.push_back(std::move(p));
    }
    Vorgaben vorgaben;
    vorgaben.max_partien = 20;
    Verwaltung v(vorgaben, 1, nullptr, test::test_netz());
    v.stelle_wieder_her(std::move(partien), 30, 0);
    EXPECT_EQ(v.anzahl_partien(), 10u);
    std::vector<PartieNr> weg;
    for (PartieNr nr : v.nimm_geaenderte()) {
        if (!v.partie(nr)) {
            weg.push_back(nr);
        }
    }
    std::sort(weg.begin(), weg.end());
    std::vector<PartieNr> aelteste(20);
    std::iota(aelteste.begin(), aelteste.end(), 1);
    EXPECT_EQ(weg, aelteste);
}

// A left seat goes back only to a join of its name from the address it was played from, unless
// the server lets any address take it.
TEST(VerwaltungAdresse, SitzNurFuerDieEigeneAdresse) {
    struct Fall {
        bool jede_adresse;
        const char* gespielt_von;
        const char* adresse;
        bool zurueck;
    };
    for (const Fall& f : {
             Fall{false, "127.0.0.2", "127.0.0.2", true},
             Fall{false, "127.0.0.2", "127.0.0.3", false},
             Fall{false, "127.0.0.2", "", false},
             Fall{true, "127.0.0.2", "127.0.0.3", true},
             Fall{false, "::ffff:127.0.0.2", "127.0.0.2", true},
             // An IPv6 host picks new addresses from its network: the network is what counts.
             Fall{false, "2001:db8::2", "2001:db8::beef:1", true},
             Fall{false, "2001:db8::2", "2001:db8:0:1::2", false},
         }) {
        Vorgaben vorgaben;
        vorgaben.rejoin_jede_adresse = f.jede_adresse;
        Verwaltung v(vorgaben, 1, nullptr, test::test_netz());
        v.beitreten(1, "Anna", "127.0.0.1", 0);
        v.beitreten(2, "Bernd", f.gespielt_von, 0);
        v.starten(1, 0);
        v.trennen(2, 1);
        auto b = v.beitreten(3, "Bernd", f.adresse, 2);
        EXPECT_EQ(b.partie == 1 && b.platz == 1, f.zurueck)
            << f.gespielt_von << " -> " << f.adresse << " " << f.jede_adresse;
        // Whoever holds the seat now is who may take it back later.
        if (f.zurueck) {
            EXPECT_EQ(v.partie(1)->plaetze[1].adresse, f.adresse);
        } else {
            EXPECT_TRUE(v.partie(1)->plaetze[1].verlassen);
        }
    }
}

TEST_F(VerwaltungTest, WuerfelnNurWerAmZugIst) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd");
    v.starten(1, 0);
    auto vorher = v.zustand(1);
    v.wuerfeln(2, 1);  // GRUEN is not on turn
    v.ziehen(1, 4, 1); // a GRUEN piece, clicked by GELB
    v.ziehen(2, 4, 1); // GRUEN, not on turn
    v.ziehen(1, 0, 1); // GELB on turn, but nothing rolled
    EXPECT_EQ(v.zustand(1), vorher);
    v.wuerfeln(1, 1);
    EXPECT_NE(v.zustand(1), vorher);
}

TEST_F(VerwaltungTest, BotsNachPauseMenschNachFrist) {
    tritt_bei(1, "Anna");  // GELB
    tritt_bei(2, "Bernd"); // GRUEN
    tritt_bei(3, "Carl");  // ROT
    v.trennen(2, 0);       // lobby: GRUEN is free again, a bot
    v.starten(1, 1000);
    ASSERT_EQ(v.naechste_frist(), 1000 + FRIST);
    auto vorher = v.zustand(1);
    v.takt(1000 + FRIST - 1);
    EXPECT_EQ(v.zustand(1), vorher);
    v.takt(1000 + FRIST); // GELB slept: the bot plays its whole turn
    EXPECT_EQ(log_mit("turn timeout"), 1u);
    Json r = record(1);
    EXPECT_EQ(r["aktueller_spieler_idx"], 1); // GRUEN, a bot, is next
    EXPECT_EQ(v.naechste_frist(), 1000 + FRIST + BOT);
    // The bot GRUEN keeps acting at its pace until ROT (a human) is on turn.
    std::int64_t t = 1000 + FRIST;
    for (int n = 0; n < 1000 && record(1)["aktueller_spieler_idx"] == 1; ++n) {
        t += BOT;
        v.takt(t);
    }
    EXPECT_EQ(record(1)["aktueller_spieler_idx"], 2);
    EXPECT_EQ(v.naechste_frist(), t + FRIST);
}

TEST_F(VerwaltungTest, ChatZeilenGekuerztUndBegrenzt) {
    tritt_bei(1, "Anna");
    Json r = Json::parse(*v.chat(1, "Hal\x01lo", 0));
    EXPECT_EQ(r["chat_nachrichten"], Json::array({"Anna: Hallo"}));
    std::string lang(250, 'x');
    r = Json::parse(*v.chat(1, lang, 0));
    EXPECT_EQ(r["chat_nachrichten"].back(), "Anna: " + std::string(200, 'x'));
    for (int i = 0; i < 120; ++i) {
        v.chat(1, std::to_string(i), (i + 1) * CHAT_FENSTER_MS); // well within the chat rate
    }
    r = record(1);
    ASSERT_EQ(r["chat_nachrichten"].size(), 100u);
    EXPECT_EQ(r["chat_nachrichten"].front(), "Anna: 20");
    EXPECT_EQ(r["chat_nachrichten"].back(), "Anna: 119");
}

TEST_F(VerwaltungTest, ChatHoechstensFuenfZeilenInZehnSekunden) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd");
    for (int i = 0; i < 7; ++i) {
        // Every request is answered with the record, added or not. (Appended, not "a" + ...:
        // GCC 12 warns falsely, -Wrestrict, on a literal plus a temporary.)
        std::string text = "a";
        text += std::to_string(i);
        EXPECT_TRUE(Json::parse(*v.chat(1, text, 1000 + i)).is_object());
    }
    v.chat(2, "b", 1007); // the rate is each seat's own
    EXPECT_EQ(record(1)["chat_nachrichten"], Json::array({"Anna: a0", "Anna: a1", "Anna: a2",
                                                          "Anna: a3", "Anna: a4", "Bernd: b"}));
    v.chat(1, "zu frueh", 1000 + CHAT_FENSTER_MS - 1);
    v.chat(1, "wieder", 1000 + CHAT_FENSTER_MS); // the first line has left the window
    EXPECT_EQ(record(1)["chat_nachrichten"].back(), "Anna: wieder");
    EXPECT_EQ(record(1)["chat_nachrichten"].size(), 7u);
}

// The chat rate belongs to the seat and the network, not the connection: reconnecting gives no
// fresh allowance, nor does a new name from the same network once the network's share is used.
TEST_F(VerwaltungTest, ChatRateUeberstehtNeuverbindungen) {
    auto zeilen = [&](VerbindungsId id) { return record(id)["chat_nachrichten"].size(); };
    tritt_bei(1, "Anna", "2001:db8::1");
    tritt_bei(2, "Bernd", "127.0.0.2");
    v.starten(1, 0);
    for (int i = 0; i < 5; ++i) {
        v.chat(1, std::string(1, static_cast<char>('a' + i)), i);
    }
    v.trennen(1, 5);
    ASSERT_EQ(tritt_bei(3, "Anna", "2001:db8::2", 6).platz, 0); // back on her seat
    const std::size_t zurueck = zeilen(2); // hers and the server's lines about her leaving
    v.chat(3, "nochmal", 7);
    EXPECT_EQ(zeilen(2), zurueck);
    v.chat(3, "spaeter", CHAT_FENSTER_MS); // the first line has left the window
    EXPECT_EQ(zeilen(2), zurueck + 1);

    // New seats from Anna's network: each has its own five lines, the network twenty in all.
    const std::int64_t t = 2 * CHAT_FENSTER_MS;
    std::size_t angenommen = 0;
    for (VerbindungsId id = 10; id < 16; ++id) {
        tritt_bei(id, "Neu " + std::to_string(id), "2001:db8::" + std::to_string(id), t);
        for (int i = 0; i < 5; ++i) {
            const std::size_t vorher = zeilen(id);
            v.chat(id, "x", t);
            angenommen += zeilen(id) > vorher ? 1 : 0;
        }
    }
    EXPECT_EQ(angenommen, CHAT_ZEILEN_PRO_NETZ);
    const std::size_t vorher = zeilen(2);
    v.chat(2, "anderes Netz", t); // Bernd's network has its own share
    EXPECT_EQ(zeilen(2), vorher + 1);
}

// Each record gives the number of its newest chat line, and its lines are numbered back from
// it, so a reader that adds by number what it has not shown yet (as the play page does) shows
// every line: repeated texts too, and after a gap longer than the view the lines the view holds.
TEST_F(VerwaltungTest, RecordNummeriertSeineChatzeilen) {
    tritt_bei(1, "Anna");
    std::vector<std::string> gezeigt;
    std::uint64_t zuletzt = 0;
    auto lies = [&](const Json& r) {
        ASSERT_TRUE(r.contains("chat_neueste_nr"));
        const Json& zeilen = r["chat_nachrichten"];
        const std::uint64_t nr = r["chat_neueste_nr"].get<std::uint64_t>();
        ASSERT_GE(nr, zeilen.size());
        ASSERT_GE(nr, zuletzt); // a line keeps its number
        const std::uint64_t erste = nr - zeilen.size() + 1;
        for (std::uint64_t n = std::max(zuletzt + 1, erste); n <= nr; ++n) {
            gezeigt.push_back(zeilen[n - erste].get<std::string>());
        }
        zuletzt = nr;
    };
    // Between two reads: the texts sent, and which of them a reader still gets (a gap longer
    // than the record's view of MAX_CHAT_ZEILEN lines leaves out its oldest).
    std::vector<std::string> viele(MAX_CHAT_ZEILEN + 30, "immer gleich");
    struct Schritt {
        std::vector<std::string> texte;
        std::size_t ausgelassen;
    };
    const Schritt schritte[] = {
        {{"hallo"}, 0},
        {{"hallo"}, 0},
        {{"wer da?", "hallo", "hallo"}, 0},
        {{}, 0},
        {viele, viele.size() - MAX_CHAT_ZEILEN},
        {{"hallo"}, 0},
    };
    std::vector<std::string> soll;
    std::int64_t t = 0;
    for (const Schritt& s : schritte) {
        for (std::size_t i = 0; i < s.texte.size(); ++i) {
            t += CHAT_FENSTER_MS; // well within the chat rate
            v.chat(1, s.texte[i], t);
            if (i >= s.ausgelassen) {
                soll.push_back("Anna: " + s.texte[i]);
            }
        }
        lies(record(1));
        ASSERT_EQ(gezeigt, soll) << "after " << soll.size() << " lines";
    }
}

// A fault while one game's deadline is handled (here the log sink throws for game 3) must not
// hold up the others: games 1 and 2 play to their end, game 3 is tried again with a growing
// pause, and goes on once the fault is gone.
TEST(VerwaltungFehler, EinWerfendesSpielHaeltDieAnderenNichtAuf) {
    bool werfen = false;
    std::vector<std::string> log;
    Vorgaben vorgaben{100, 1000};
    vorgaben.lobby_frist_ms = 1000;
    Verwaltung v(
        vorgaben, 3,
        [&](PartieNr n, const std::string& text, const std::string&) {
            log.push_back(std::to_string(n) + " " + text);
            if (werfen && n == 3 && text.find("internal error") == std::string::npos) {
                throw std::runtime_error("Protokoll kaputt");
            }
        },
        test::test_netz());
    for (VerbindungsId id : {1, 2}) {
        v.beitreten(id, "Solo " + std::to_string(id), "127.0.0.3", 0);
        v.starten(id, 0); // games 1 and 2: one human, who sleeps, and three bots
    }
    v.beitreten(3, "Anna", "127.0.0.1", 0);
    v.beitreten(4, "Bernd", "127.0.0.2", 0); // game 3: a lobby that starts by its time-out
    werfen = true;
    std::int64_t t = 0;
    ASSERT_EQ(v.anzahl_partien(), 3u);
    for (; t < 3600000 && !(v.partie(1)->spiel.beendet && v.partie(2)->spiel.beendet); t += 50) {
        v.takt(t);
    }
    EXPECT_TRUE(v.partie(1)->spiel.beendet);
    EXPECT_TRUE(v.partie(2)->spiel.beendet);
    auto mit = [&](const std::string& teil) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& z) {
            return z.find(teil) != std::string::npos;
        });
    };
    EXPECT_GE(mit("3 internal error in the game timer: Protokoll kaputt; tried again in 1000 ms"),
              1);
    EXPECT_GE(mit("tried again in 2000 ms"), 1);
    werfen = false;
    for (std::int64_t ende = t + 3600000; t < ende && !v.partie(3)->spiel.beendet; t += 50) {
        v.takt(t);
    }
    EXPECT_TRUE(v.partie(3)->spiel.beendet);
    EXPECT_EQ(mit("3 the game timer works again"), 1);
}

// Since when nobody is connected: from the start, and from the last human's leaving on; a lobby
// counts like a game.
TEST(VerwaltungLeerlauf, OhneMenschenSeit) {
    Verwaltung v(Vorgaben{}, 1, nullptr, test::test_netz());
    EXPECT_EQ(v.ohne_menschen_seit(), 0);
    v.beitreten(1, "Anna", "127.0.0.1", 10);
    EXPECT_FALSE(v.ohne_menschen_seit());
    v.beitreten(2, "Bernd", "127.0.0.2", 20);
    v.trennen(1, 30);
    EXPECT_FALSE(v.ohne_menschen_seit()); // Bernd is still there
    v.trennen(2, 40);
    EXPECT_EQ(v.ohne_menschen_seit(), 40);
    v.trennen(2, 50); // a second close of the same connection changes nothing
    EXPECT_EQ(v.ohne_menschen_seit(), 40);
}

// One call of the timer handles a bounded number of due games, earliest first; the rest stay
// due for the next call, so the server can serve its connections in between.
TEST(VerwaltungTakt, HoechstensSovieleSpieleJeAufruf) {
    Vorgaben vorgaben;
    vorgaben.lobby_frist_ms = 1000;
    Verwaltung v(vorgaben, 1, nullptr, test::test_netz());
    VerbindungsId id = 1;
    for (int spiel = 0; spiel < 3; ++spiel) {
        for (int mensch = 0; mensch < 4; ++mensch) { // a full lobby: the next join opens another
            v.beitreten(id++, "P", "127.0.0.1", spiel);
        }
    }
    auto gestartet = [&] {
        int n = 0;
        for (PartieNr nr = 1; nr <= 3; ++nr) {
            n += v.partie(nr)->gestartet ? 1 : 0;
        }
        return n;
    };
    v.takt(5000, 2);
    EXPECT_EQ(gestartet(), 2);
    EXPECT_FALSE(v.partie(3)->gestartet); // the latest deadline waits
    EXPECT_LE(v.naechste_frist().value_or(INT64_MAX), 5000);
    v.takt(5000, 2);
    EXPECT_EQ(gestartet(), 3);
}

// A lobby with two humans or more starts by itself once its time-out has passed since the second
// human joined; a lone human's lobby never does.
TEST(VerwaltungLobby, StartetNachFristMitZweiMenschen) {
    constexpr std::int64_t FRIST_LOBBY = 120000;
    std::vector<std::string> log;
    Vorgaben vorgaben;
    vorgaben.lobby_frist_ms = FRIST_LOBBY;
    Verwaltung v(
        vorgaben, 1, [&](PartieNr, const std::string& t, const std::string&) { log.push_back(t); },
        test::test_netz());
    v.beitreten(1, "Anna", "127.0.0.1", 0);
    EXPECT_FALSE(v.naechste_frist()) << "a lone human waits as long as they like";
    v.beitreten(2, "Bernd", "127.0.0.2", 1000);
    v.trennen(2, 2000); // back to one: no time-out
    EXPECT_FALSE(v.naechste_frist());
    v.beitreten(3, "Carl", "127.0.0.3", 5000);
    v.beitreten(4, "Dora", "127.0.0.4", 9000); // the third does not move the deadline
    EXPECT_EQ(v.naechste_frist(), 5000 + FRIST_LOBBY);
    v.takt(5000 + FRIST_LOBBY - 1);
    EXPECT_FALSE(v.partie(1)->gestartet);
    v.takt(5000 + FRIST_LOBBY);
    EXPECT_TRUE(v.partie(1)->gestartet);
    EXPECT_EQ(std::count(log.begin(), log.end(), "start (lobby time-out, humans: 3)"), 1);
}

// Numbers keep counting from the file's highest, far beyond 32 bits.
TEST(VerwaltungNummern, ZaehlenUeber32BitHinaus) {
    Verwaltung v(Vorgaben{}, 1, nullptr, test::test_netz());
    const PartieNr gross = PartieNr{1} << 40;
    v.stelle_wieder_her({}, gross, 0);
    EXPECT_EQ(v.beitreten(1, "Anna", "127.0.0.1", 0).partie, gross + 1);
    v.trennen(1, 1);
    EXPECT_EQ(v.beitreten(2, "Anna", "127.0.0.1", 2).partie, gross + 2);
}

// Bernd (seat 1) plays the worst move while he is there and, in bursts, leaves and comes back
// twenty times at one moment; between bursts he stays away for a while and the bot plays his
// seat. His comings and goings collapse in the log, yet the log still says, before each move of
// his seat, whether he or the bot made it, and the analysis marks his blunders and never the
// bot's moves. Anna (seat 0) plays the best move, so the log replays only if nothing else was
// lost on the way.
TEST_F(VerwaltungTest, KommenUndGehenFallenZusammenUndDieAnalyseSiehtWerZog) {
    tritt_bei(1, "Anna");
    tritt_bei(2, "Bernd", "127.0.0.2");
    v.starten(1, 0);
    const Partie* p = v.partie(1);
    VerbindungsId bernd = 2;
    VerbindungsId naechste = 3;
    bool da = true;
    std::int64_t t = 0;
    std::vector<bool> selbst; // by each move of seat 1 in order: whether Bernd made it himself
    int besuche = 0;
    auto zuege_von_bernds_platz = [&] {
        return std::count_if(p->protokoll.begin(), p->protokoll.end(), [](const Aktion& a) {
            return a.art == Aktion::Art::Zug && a.farbe == 1;
        });
    };
    auto zieht = [&](VerbindungsId id, bool bester) {
        if (!p->spiel.zug_offen) {
            v.wuerfeln(id, t);
            return;
        }
        const std::vector<Zugwert> werte = zug_chancen(test::test_netz(), p->spiel);
        v.ziehen(id, p->spiel.am_zug * 4 + (bester ? werte.front() : werte.back()).figur, t);
    };
    for (int schritt = 0; schritt < 20000 && !p->spiel.beendet; ++schritt) {
        const auto vorher = zuege_von_bernds_platz();
        bool von_bernd = false;
        if (schritt % 15 == 0) {
            // Once Anna has finished, Bernd's leaving has the bots play the game out at once.
            const bool bleibt = (schritt / 15) % 2 == 0;
            if (da) {
                v.trennen(bernd, t);
            }
            for (int i = 0; i < 20 && !p->spiel.beendet; ++i, ++besuche) {
                bernd = naechste++;
                ASSERT_EQ(tritt_bei(bernd, "Bernd", "127.0.0.2", t).partie, 1);
                if (i < 19 || !bleibt) {
                    v.trennen(bernd, t);
                }
            }
            da = bleibt && !p->spiel.beendet;
        } else if (p->spiel.am_zug == 0 && !p->plaetze[0].ist_bot()) {
            zieht(1, true);
        } else if (p->spiel.am_zug == 1 && da) {
            zieht(bernd, false);
            von_bernd = true;
        } else {
            t += BOT;
            v.takt(t);
        }
        for (auto k = vorher; k < zuege_von_bernds_platz(); ++k) {
            selbst.push_back(von_bernd);
        }
    }
    ASSERT_TRUE(p->spiel.beendet);
    ASSERT_GT(besuche, 400);
    const Nachspiel n = spiele_nach(p->protokoll, &p->spiel);
    ASSERT_TRUE(n.ok()) << n.fehler;

    // Before each move of seat 1, the seat's latest entry names its player.
    std::optional<Aktion::Art> zuletzt;
    std::size_t zug = 0;
    std::size_t kommen_gehen = 0;
    std::vector<bool> mensch_am_zug(p->protokoll.size(), false);
    for (std::size_t k = 0; k < p->protokoll.size(); ++k) {
        const Aktion& a = p->protokoll[k];
        if (a.farbe != 1) {
            continue;
        }
        if (a.art == Aktion::Art::Beitritt || a.art == Aktion::Art::Abgang ||
            a.art == Aktion::Art::Bot) {
            zuletzt = a.art;
            ++kommen_gehen;
        } else if (a.art == Aktion::Art::Zug) {
            ASSERT_LT(zug, selbst.size());
            mensch_am_zug[k] = zuletzt == Aktion::Art::Beitritt;
            EXPECT_EQ(mensch_am_zug[k], selbst[zug]) << "move " << zug << " of seat 1, entry " << k;
            ++zug;
        }
    }
    EXPECT_EQ(zug, selbst.size());
    EXPECT_GT(std::count(selbst.begin(), selbst.end(), false), 5);
    EXPECT_GT(std::count(selbst.begin(), selbst.end(), true), 5);
    // At most a leaving and a take-over between two game actions: a few per burst, not 40.
    EXPECT_LE(kommen_gehen, 3u * static_cast<std::size_t>(besuche) / 20 + 3);

    Analyselauf lauf = beginne_analyse(test::test_netz(), p->protokoll);
    ASSERT_TRUE(lauf.fehler.empty()) << lauf.fehler;
    while (!analysiere_weiter(test::test_netz(), lauf, 50)) {
    }
    std::size_t bernds_patzer = 0;
    for (const Patzer& patzer : lauf.ergebnis.patzer) {
        if (patzer.farbe == 1) {
            EXPECT_TRUE(mensch_am_zug[patzer.aktion])
                << "a bot's move marked, entry " << patzer.aktion;
            ++bernds_patzer;
        }
    }
    EXPECT_GT(bernds_patzer, 0u);
}

// One human against three bots, played to the end. The human always rolls and then tries its
// pieces in order; the bots run on takt(). Once the human has finished, the rest is played at
// once, inside the same call.
TEST_F(VerwaltungTest, GanzesSpielUndAusspielenNachDemLetztenMenschen) {
    tritt_bei(1, "Anna");
    v.starten(1, 0);
    std::int64_t t = 0;
    const Partie* p = v.partie(1);
    for (int n = 0; n < 20000 && !p->spiel.beendet; ++n) {
        t += BOT;
        v.takt(t);
        v.wuerfeln(1, t);
        for (int f = 0; f < 4; ++f) {
            v.ziehen(1, f, t);
            bool anna_fertig =
                std::count(p->spiel.platzierung.begin(), p->spiel.platzierung.end(), 0) > 0;
            ASSERT_TRUE(!anna_fertig || p->spiel.beendet);
        }
    }
    Json r = record(1);
    ASSERT_TRUE(r["spiel_beendet"].get<bool>());
    ASSERT_EQ(r["platzierungen"].size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r["platzierungen"][i]["platz"], i + 1);
    }
    EXPECT_EQ(log_mit("finish"), 1u);
    EXPECT_EQ(r["chat_nachrichten"].back(), "Spiel beendet");
    for (const auto& zeile : r["chat_nachrichten"]) {
        EXPECT_LE(zeile.get<std::string>().size(), 32u) << zeile;
    }
    EXPECT_FALSE(v.naechste_frist().has_value());
}

// The level handed to the Verwaltung plays the bot seats and the turn of a human who sleeps:
// replaying each change with that level from the game's own generator gives the same game.
TEST(VerwaltungBotStufe, SpieltBotsUndVerschlafeneZuege) {
    for (Spielweise w : {Spielweise::Leicht, Spielweise::Stark}) {
        Verwaltung v{Vorgaben{700, 45000}, 42, nullptr, test::test_netz(), w};
        v.beitreten(1, "Anna", "127.0.0.1", 0); // GELB, never moves
        v.starten(1, 0);
        const Partie* p = v.partie(1);
        Spiel nachgespielt = p->spiel;
        Rng rng = p->rng;
        int verschlafen = 0;
        for (int n = 0; n < 400 && !p->spiel.beendet; ++n) {
            const bool mensch = p->spiel.am_zug == 0;
            v.takt(*v.naechste_frist());
            if (mensch) {
                ++verschlafen; // the bot plays the whole turn at once
                while (nachgespielt.am_zug == 0 &&
                       bot_aktion(nachgespielt, rng, w, test::test_netz())) {
                }
            } else {
                bot_aktion(nachgespielt, rng, w, test::test_netz());
            }
            ASSERT_EQ(p->spiel, nachgespielt) << spielweise_name(w) << ", action " << n;
        }
        EXPECT_GT(verschlafen, 3) << spielweise_name(w);
    }
}

// The measuring hook sees every choice of a move a bot makes, for a bot seat and for a sleeping
// human alike, and no roll; what it hands back is what the game plays.
TEST(VerwaltungBotStufe, MessungSiehtJedeWahlEinesZuges) {
    Verwaltung v{Vorgaben{700, 45000}, 7, nullptr, test::test_netz()};
    const Partie* p = nullptr;
    int gemessen = 0;
    v.miss_bots([&](const std::function<bool()>& entscheidung) {
        EXPECT_TRUE(p->spiel.zug_offen); // a move is owed: this is a choice, not a roll
        ++gemessen;
        return entscheidung();
    });
    v.beitreten(1, "Anna", "127.0.0.1", 0); // GELB, never moves
    v.starten(1, 0);
    p = v.partie(1);
    Spiel nachgespielt = p->spiel;
    Rng rng = p->rng;
    int zuege = 0;
    auto spiele_nach = [&] {
        zuege += nachgespielt.zug_offen ? 1 : 0;
        return bot_aktion(nachgespielt, rng, Spielweise::Normal, test::test_netz());
    };
    for (int n = 0; n < 400 && !p->spiel.beendet; ++n) {
        const bool mensch = p->spiel.am_zug == 0;
        v.takt(*v.naechste_frist());
        while (mensch && nachgespielt.am_zug == 0 && spiele_nach()) {
        }
        if (!mensch) {
            spiele_nach();
        }
        ASSERT_EQ(p->spiel, nachgespielt) << "action " << n;
    }
    EXPECT_GT(zuege, 20);
    EXPECT_EQ(gemessen, zuege);
}

} // namespace
} // namespace zb::server

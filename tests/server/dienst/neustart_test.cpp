// SPDX-License-Identifier: MIT
// The real server process and its state file: killed in the middle of a game and started again,
// a file that is not ours, a file another server holds, and a disk that fills up.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <boost/asio.hpp>

#include "loopback.h"
#include "server/spiel/bot.h"
#include "server/spiel/regeln.h"
#include "support/x_sitzung.h"

namespace zb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const STATE = R"({"typ": "GET_STATE"})";

std::string zug(int idx) {
    return R"({"typ": "FIGUR_ZUG", "figur_idx": )" + std::to_string(idx) + "}";
}

// The server binary on a free loopback port, its log in a file.
struct ServerProzess {
    Kind kind;
    std::string log;
    std::uint16_t port = 0;

    // Starts it and waits until it listens; false (with the log to show) when it did not.
    bool starte(const std::string& ordner, const std::vector<std::string>& argumente) {
        static int nummer = 0;
        log = ordner + "/server" + std::to_string(++nummer) + ".log";
        std::vector<std::string> args = argumente;
        args.insert(args.end(), {"--listen", "127.0.0.1", "--port", "0"});
        if (!test::starte(kind, server_programm(), args, {}, log)) {
            return false;
        }
        for (int i = 0; i < 1000; ++i) {
            const std::string text = lies_datei(log);
            auto pos = text.find("listening on 127.0.0.1:");
            if (pos != std::string::npos && text.find('\n', pos) != std::string::npos) {
                port = static_cast<std::uint16_t>(std::stoi(text.substr(pos + 23)));
                return true;
            }
            if (!kind.laeuft()) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
};

// The port of the server's web side, from its log line; 0 when it does not come.
std::uint16_t web_port(const ServerProzess& s) {
    for (int i = 0; i < 1000; ++i) {
        const std::string text = lies_datei(s.log);
        auto pos = text.find("web side on http://127.0.0.1:");
        if (pos != std::string::npos) {
            return static_cast<std::uint16_t>(std::stoi(text.substr(pos + 29)));
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// The body of a GET on the web side (empty when there is none).
std::string hole(std::uint16_t port, const std::string& pfad) {
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
    const std::string anfrage =
        "GET " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    asio::write(s, asio::buffer(anfrage), ec);
    std::string antwort;
    asio::read(s, asio::dynamic_buffer(antwort), ec);
    const auto koerper = antwort.find("\r\n\r\n");
    return koerper == std::string::npos ? std::string() : antwort.substr(koerper + 4);
}

class Neustart : public ::testing::Test {
  protected:
    void SetUp() override {
        ordner_ = frischer_ordner("neustart");
        datei_ = (ordner_ / "state.sqlite3").string();
    }
    void TearDown() override {
        if (!HasFailure()) {
            fs::remove_all(ordner_);
        }
    }
    std::string ordner() const { return ordner_.string(); }

    fs::path ordner_;
    std::string datei_;
};

// Four players on four machines; each round the player on turn rolls and tries its pieces in
// order. Returns the last record.
Json spiele(std::array<std::unique_ptr<Klient>, 4>& spieler, int runden) {
    Json r = spieler[0]->frage(STATE);
    for (int n = 0; n < runden && !r.value("spiel_beendet", false); ++n) {
        int am_zug = r.value("aktueller_spieler_idx", 0);
        Klient& k = *spieler[am_zug];
        k.sende(R"({"typ": "WUERFELN"})");
        for (int i = 0; i < 4; ++i) {
            k.sende(zug(4 * am_zug + i));
        }
        r = k.frage(STATE);
    }
    return r;
}

const char* const NAMEN[] = {"Anna", "Bernd", "Carla", "Dora"};
const char* const ADRESSEN[] = {"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"};
const char* const FARBEN[] = {"GELB", "GRUEN", "ROT", "BLAU"};

TEST_F(Neustart, GetoetetUndNeuGestartetGehtDasSpielWeiter) {
    ServerProzess erster;
    ASSERT_TRUE(erster.starte(ordner(), {"--state", datei_, "--seed", "11"}))
        << lies_datei(erster.log);
    std::array<std::unique_ptr<Klient>, 4> spieler;
    for (int i = 0; i < 4; ++i) {
        spieler[i] = std::make_unique<Klient>(erster.port, ADRESSEN[i]);
        ASSERT_EQ(spieler[i]->tritt_bei(NAMEN[i])["meine_farbe"], FARBEN[i]);
    }
    spieler[0]->frage(R"({"typ": "START_GAME"})");
    spiele(spieler, 40);
    spieler[2]->frage(R"({"typ": "CHAT", "text": "gleich stürzt er ab"})");
    const Json vorher = spieler[1]->frage(STATE);
    ASSERT_FALSE(vorher.value("spiel_beendet", true));
    ASSERT_EQ(vorher["chat_nachrichten"].back(), "Carla: gleich stürzt er ab");

    ::kill(erster.kind.pid, SIGKILL);
    ASSERT_TRUE(erster.kind.warte_auf_ende(5s));
    for (auto& k : spieler) {
        k.reset();
    }

    ServerProzess zweiter;
    ASSERT_TRUE(zweiter.starte(ordner(), {"--state", datei_, "--seed", "12"}))
        << lies_datei(zweiter.log);
    // The log names whom each restored game waits for, after the count.
    const std::string log = lies_datei(zweiter.log);
    const auto anzahl = log.find("game -: restored 1 game from " + datei_ + "\n");
    const auto wartet = log.find("game 1: restored game waits for \"Anna\" (GELB), \"Bernd\" "
                                 "(GRUEN), \"Carla\" (ROT), \"Dora\" (BLAU)\n");
    EXPECT_NE(anzahl, std::string::npos) << log;
    EXPECT_NE(wartet, std::string::npos) << log;
    EXPECT_LT(anzahl, wartet) << log;
    // Back in another order: each gets their own seat and colour.
    for (int i : {3, 1, 0, 2}) {
        spieler[i] = std::make_unique<Klient>(zweiter.port, ADRESSEN[i]);
        Json a = spieler[i]->tritt_bei(NAMEN[i]);
        EXPECT_EQ(a["meine_farbe"], FARBEN[i]);
        EXPECT_EQ(a["spieler_idx"], i);
    }
    // The game is as it was; its chat tells of the restart and of each return.
    Json nachher = spieler[0]->frage(STATE);
    Json chat = vorher["chat_nachrichten"];
    for (const char* zeile :
         {"Server-Neustart: Spiel gerettet", "Dora (BLAU) ist zurück",
          "Spiel 1 lief vor dem Neustart", "Das Spiel geht weiter", "Bernd (GRUEN) ist zurück",
          "Anna (GELB) ist zurück", "Carla (ROT) ist zurück"}) {
        chat.push_back(zeile);
    }
    EXPECT_EQ(nachher["chat_nachrichten"], chat);
    // Its lines are numbered on from before, so a page that comes back adds just the new ones.
    EXPECT_EQ(nachher["chat_neueste_nr"], vorher["chat_neueste_nr"].get<std::uint64_t>() +
                                              (chat.size() - vorher["chat_nachrichten"].size()));
    Json ohne_chat = vorher;
    for (const char* key : {"chat_nachrichten", "chat_neueste_nr"}) {
        nachher.erase(key);
        ohne_chat.erase(key);
    }
    EXPECT_EQ(nachher, ohne_chat);

    // And it plays on to its end under the rules.
    Json ende = spiele(spieler, 5000);
    ASSERT_TRUE(ende.value("spiel_beendet", false)) << ende.dump();
    std::set<std::string> farben;
    for (std::size_t i = 0; i < ende["platzierungen"].size(); ++i) {
        EXPECT_EQ(ende["platzierungen"][i]["platz"], i + 1);
        farben.insert(ende["platzierungen"][i]["farbe"].get<std::string>());
    }
    EXPECT_EQ(farben.size(), 4u);
}

// A game of four humans, each seat a client of the test, and the same game in the rules engine
// with the rolls the server reports: the test knows what any move will do.
struct Vierer {
    std::array<std::unique_ptr<Klient>, 4> spieler;
    server::Spiel spiel;
};

// Plays the game by the rules of thumb until the colour on turn owes a move that ends the game
// whichever legal move it makes, and stops there; false when it never came to that.
bool spiele_bis_vor_das_ende(Vierer& g) {
    server::Spiel& s = g.spiel;
    for (int n = 0; n < 20000 && !s.beendet; ++n) {
        Klient& k = *g.spieler[static_cast<std::size_t>(s.am_zug)];
        if (!s.zug_offen) {
            k.sende(R"({"typ": "WUERFELN"})");
            if (!server::wuerfeln_mit(s, k.frage(STATE).value("wuerfel_wert", 0))) {
                return false; // out of step with the server
            }
            continue;
        }
        const auto zuege = server::legale_zuege(s, s.wurf);
        if (std::all_of(zuege.begin(), zuege.end(), [&](const server::Zug& z) {
                server::Spiel danach = s;
                return server::ziehe(danach, z.figur) && danach.beendet;
            })) {
            return true;
        }
        const int figur = *server::faustregel_zug(s);
        k.sende(zug(4 * s.am_zug + figur));
        server::ziehe(s, figur);
    }
    return false;
}

// Two games end in one turn of the game timer, so with the same end time, the one whose bot
// was due first having the higher number. The ratings the web side fed itself as they ended are
// the ones a restart rebuilds from the file (by end time, then number).
TEST_F(Neustart, WertungenNachDemNeustartWieZuvor) {
    const std::vector<std::string> args = {
        "--state",          datei_,  "--seed", "21",         "--bot-delay-ms", "20",
        "--turn-timeout-s", "86400", "--http", "127.0.0.1:0"};
    ServerProzess erster;
    ASSERT_TRUE(erster.starte(ordner(), args)) << lies_datei(erster.log);
    const std::uint16_t http = web_port(erster);
    ASSERT_NE(http, 0) << lies_datei(erster.log);
    // Anna plays in both games, so their order moves her rating and those of her opponents.
    const char* const namen[2][4] = {{"Anna", "Bernd", "Carla", "Dora"},
                                     {"Anna", "Emil", "Frieda", "Gustav"}};
    const char* const adressen[2][4] = {{"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"},
                                        {"127.0.0.21", "127.0.0.22", "127.0.0.23", "127.0.0.24"}};
    std::array<Vierer, 2> spiele;
    for (int g = 0; g < 2; ++g) {
        for (int i = 0; i < 4; ++i) {
            spiele[g].spieler[i] = std::make_unique<Klient>(erster.port, adressen[g][i]);
            Json a = spiele[g].spieler[i]->tritt_bei(namen[g][i]);
            ASSERT_EQ(a["spieler_idx"], i);
        }
        spiele[g].spieler[0]->frage(R"({"typ": "START_GAME"})");
    }
    // Game 2 comes to its last move first, then game 1: each waits for its player on turn.
    ASSERT_TRUE(spiele_bis_vor_das_ende(spiele[1]));
    ASSERT_TRUE(spiele_bis_vor_das_ende(spiele[0]));
    // Held still, the server finds both of them left, each seat's bot due at once after the
    // pause; going on, its timer makes both last moves in one turn, game 2's due first.
    ASSERT_EQ(::kill(erster.kind.pid, SIGSTOP), 0);
    for (int g : {1, 0}) {
        spiele[g].spieler[static_cast<std::size_t>(spiele[g].spiel.am_zug)].reset();
    }
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(::kill(erster.kind.pid, SIGCONT), 0);
    auto fertige = [](const Json& j) {
        return j.is_object() && j.contains("spiele") ? j["spiele"].size() : 0u;
    };
    Json beendete;
    for (int i = 0; i < 500 && fertige(beendete) < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        beendete = Json::parse(hole(http, "/api/beendete"), nullptr, false);
    }
    ASSERT_EQ(fertige(beendete), 2u) << beendete.dump();
    EXPECT_EQ(beendete["spiele"][0]["beendet_ms"], beendete["spiele"][1]["beendet_ms"])
        << "not ended in one turn of the timer:\n"
        << lies_datei(erster.log);
    const std::string live = hole(http, "/api/rangliste");

    ::kill(erster.kind.pid, SIGKILL);
    ASSERT_TRUE(erster.kind.warte_auf_ende(5s));
    ServerProzess zweiter;
    ASSERT_TRUE(zweiter.starte(ordner(), args)) << lies_datei(zweiter.log);
    const std::uint16_t http2 = web_port(zweiter);
    ASSERT_NE(http2, 0) << lies_datei(zweiter.log);
    const std::string neu = hole(http2, "/api/rangliste");
    EXPECT_NE(live.find("\"Gustav\""), std::string::npos) << live;
    EXPECT_EQ(neu, live);
}

TEST_F(Neustart, FremdeOderBelegteDateiBeendetMitStatusEins) {
    ServerProzess halter;
    const std::string belegt = (ordner_ / "belegt.sqlite3").string();
    ASSERT_TRUE(halter.starte(ordner(), {"--state", belegt})) << lies_datei(halter.log);
    const std::string fremd = (ordner_ / "fremd.sqlite3").string();
    std::ofstream(fremd) << "Einkaufsliste: Milch, Brot\n";

    struct Fall {
        std::string datei;
        const char* grund;
    };
    for (const Fall& f :
         {Fall{fremd, "not a Zwirbelbahn state file"}, Fall{belegt, "in use by another server"}}) {
        const std::string vorher = lies_datei(f.datei);
        ServerProzess s;
        EXPECT_FALSE(s.starte(ordner(), {"--state", f.datei})) << f.grund;
        auto status = s.kind.warte_auf_ende(10s);
        ASSERT_TRUE(status) << f.grund;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << f.grund;
        const std::string log = lies_datei(s.log);
        EXPECT_NE(log.find(f.datei), std::string::npos) << log;
        EXPECT_NE(log.find(f.grund), std::string::npos) << log;
        EXPECT_EQ(lies_datei(f.datei), vorher) << f.grund;
    }
}

// A state file that can no longer grow (a full disk, here a file size limit): one log line for
// the game, and play goes on.
TEST_F(Neustart, VolleSchreibfehlerStoppenDasSpielNicht) {
    const std::string prlimit = finde_programm("prlimit");
    ASSERT_FALSE(prlimit.empty()) << "prlimit is missing: apt-get install util-linux";
    ServerProzess s;
    ASSERT_TRUE(s.starte(ordner(), {"--state", datei_, "--bot-delay-ms", "0", "--seed", "3"}))
        << lies_datei(s.log);
    // From here on no file of the server may grow beyond this size.
    ASSERT_EQ(std::system((prlimit + " --pid " + std::to_string(s.kind.pid) +
                           " --fsize=" + std::to_string(fs::file_size(datei_) + 65536))
                              .c_str()),
              0);
    Klient k(s.port);
    k.tritt_bei("Anna");
    k.frage(R"({"typ": "START_GAME"})");
    int antworten = 0;
    for (int n = 0; n < 300; ++n) {
        antworten += k.frage(R"({"typ": "CHAT", "text": "noch da"})").contains("figuren") ? 1 : 0;
        k.sende(R"({"typ": "WUERFELN"})");
        for (int i = 0; i < 4; ++i) {
            k.sende(zug(i));
        }
    }
    EXPECT_EQ(antworten, 300); // every request answered, the game played on
    EXPECT_NE(k.frage(STATE)["figuren"], Json::parse(R"([])"));
    const std::string log = lies_datei(s.log);
    std::size_t zeilen = 0;
    for (auto pos = log.find("cannot write the state file"); pos != std::string::npos;
         pos = log.find("cannot write the state file", pos + 1)) {
        ++zeilen;
    }
    EXPECT_EQ(zeilen, 1u) << log;
    EXPECT_TRUE(s.kind.laeuft());
}

} // namespace
} // namespace zb::test

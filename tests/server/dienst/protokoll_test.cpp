// SPDX-License-Identifier: MIT
// The server over loopback: replies and their order, lobby to game, leaving and rejoining,
// bad input, silent clients, many clients, and a whole game.
#include <gtest/gtest.h>

#include <chrono>

#include "loopback.h"
#include "server/test_netz.h"

namespace zb::test {
namespace {

// STATE doubles as a barrier in these tests: rolls and moves get no reply, but requests are
// handled in order, so the answer to a STATE sent after them shows their effect.
const char* const STATE = R"({"typ": "GET_STATE"})";
const char* const START = R"({"typ": "START_GAME"})";
const char* const ROLL = R"({"typ": "WUERFELN"})";

// The index runs over the pieces of all four seats, 0 to 3 being those of seat 0. It is not
// checked here, so that the table of bad input can build moves with 16 and -1.
std::string zug(int idx) {
    return R"({"typ": "FIGUR_ZUG", "figur_idx": )" + std::to_string(idx) + "}";
}

// Polls until the record satisfies `bedingung` (bots and leaves act on the server's timers).
template <typename F> Json warte_auf(Klient& k, F bedingung, int timeout_ms = 3000) {
    auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Json r = k.frage(STATE);
    // On a time-out the last record is returned as if nothing had happened, so callers have to
    // check the condition again themselves.
    while (!bedingung(r) && std::chrono::steady_clock::now() < ende) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        r = k.frage(STATE);
    }
    return r;
}

TEST(Protokoll, EineAntwortJeAnfrageKeineAufWurfUndZug) {
    LaufenderServer s;
    ASSERT_NE(s.port(), 0);
    Klient k(s.port());
    Json beitritt = k.tritt_bei("Anna");
    ASSERT_TRUE(beitritt.contains("state"));
    EXPECT_EQ(beitritt["meine_farbe"], "GELB");
    EXPECT_EQ(beitritt["spieler_idx"], 0);
    EXPECT_FALSE(beitritt["state"]["spiel_gestartet"].get<bool>());
    EXPECT_EQ(beitritt["state"]["figuren"].size(), 16u);

    Json chat = k.frage(R"({"typ": "CHAT", "text": "Hallo"})");
    EXPECT_EQ(chat["chat_nachrichten"].back(), "Anna: Hallo");
    Json start = k.frage(START);
    EXPECT_TRUE(start["spiel_gestartet"].get<bool>());
    EXPECT_EQ(start["figuren"].size(), 16u);

    k.sende(ROLL);
    k.sende(zug(0));
    // Piece 15 belongs to seat 3, not to Anna. The message is well formed, so it is neither
    // answered nor a reason to close the connection.
    k.sende(zug(15));
    // The silence has to be checked before the next STATE; otherwise a stray reply to the roll
    // could pass for the answer to it.
    EXPECT_TRUE(k.bleibt_still(200)); // no reply to a roll or a move
    Json zustand = k.frage(STATE);
    EXPECT_TRUE(zustand["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(k.bleibt_still(100)); // and exactly one to the state request
}

TEST(Protokoll, GebuendelteAnfragenInReihenfolge) {
    LaufenderServer s;
    Klient k(s.port());
    // Everything in one write: the join, polls, a chat, a start, a roll, more polls.
    std::string alles = rahmen_von(R"({"name": "Anna"})");
    for (const char* p : {STATE, R"({"typ": "CHAT", "text": "eins"})", STATE, START, ROLL, STATE,
                          R"({"typ": "CHAT", "text": "zwei"})"}) {
        alles += rahmen_von(p);
    }
    k.sende_roh(alles);
    std::vector<Json> antworten;
    // Eight frames went out, but the roll has no reply, so seven come back: join, poll, "eins",
    // poll, start, the poll after the roll, "zwei".
    for (int i = 0; i < 7; ++i) {
        auto a = k.lies();
        ASSERT_TRUE(a) << i;
        antworten.push_back(*a);
    }
    EXPECT_TRUE(antworten[0].contains("state"));
    // The chat line was already in the same write, yet this poll must not show it: each reply
    // gives the state at its own request's turn, not after the whole batch.
    EXPECT_TRUE(antworten[1]["chat_nachrichten"].empty());
    EXPECT_EQ(antworten[2]["chat_nachrichten"].back(), "Anna: eins");
    EXPECT_EQ(antworten[3]["chat_nachrichten"].back(), "Anna: eins");
    EXPECT_FALSE(antworten[3]["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(antworten[4]["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(antworten[5]["spiel_gestartet"].get<bool>());
    EXPECT_EQ(antworten[6]["chat_nachrichten"].back(), "Anna: zwei");
    EXPECT_TRUE(k.bleibt_still(100));
}

TEST(Protokoll, LobbyZumSpielNurDurchPlatzNull) {
    LaufenderServer s;
    Klient a(s.port()), b(s.port());
    a.tritt_bei("Anna");
    Json jb = b.tritt_bei("Bernd");
    EXPECT_EQ(jb["spieler_idx"], 1);
    EXPECT_EQ(jb["meine_farbe"], "GRUEN");
    EXPECT_EQ(jb["state"]["spieler_namen"]["GELB"], "Anna");
    EXPECT_FALSE(jb["state"]["ist_bot"]["GRUEN"].get<bool>());
    // A start from seat 1 is no protocol error: Bernd gets the usual record, with the lobby
    // unchanged, and Anna's poll confirms that.
    EXPECT_FALSE(b.frage(START)["spiel_gestartet"].get<bool>());
    EXPECT_FALSE(a.frage(STATE)["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(a.frage(START)["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(b.frage(STATE)["spiel_gestartet"].get<bool>());
    // A newcomer gets a fresh lobby, not a seat in the running game.
    Klient c(s.port());
    Json jc = c.tritt_bei("Carl");
    // Seat 0 shows that Carl opened a lobby of his own: in Anna's he would have been given seat 2.
    EXPECT_EQ(jc["spieler_idx"], 0);
    EXPECT_FALSE(jc["state"]["spiel_gestartet"].get<bool>());
}

TEST(Protokoll, PlatzNullGehtUndDasSpielBeginnt) {
    LaufenderServer s;
    auto a = std::make_unique<Klient>(s.port());
    Klient b(s.port());
    a->tritt_bei("Anna");
    b.tritt_bei("Bernd");
    a.reset();
    // Bernd on seat 1 could not start the game himself, so the server has to do it when seat 0
    // leaves. It notices the closed connection in its own time, hence the polling.
    Json r = warte_auf(b, [](const Json& r) { return r.value("spiel_gestartet", false); });
    EXPECT_TRUE(r["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(r["ist_bot"]["GELB"].get<bool>());
    // The leave must bring about one start, not a second one when the bot takes over.
    EXPECT_EQ(s.log_mit("start"), 1u);
}

TEST(Protokoll, TrennenGibtBotUndRejoinHoltDenPlatz) {
    LaufenderServer s;
    Klient a(s.port());
    auto b = std::make_unique<Klient>(s.port());
    a.tritt_bei("Anna");
    b->tritt_bei("Bernd");
    a.frage(START);
    b.reset();
    Json r = warte_auf(a, [](const Json& r) { return r["ist_bot"].value("GRUEN", false); });
    ASSERT_TRUE(r["ist_bot"]["GRUEN"].get<bool>());
    // The seat keeps Bernd's name while a bot plays it, and his return under that name leads back
    // to it.
    EXPECT_EQ(r["spieler_namen"]["GRUEN"], "Bernd");
    Klient b2(s.port());
    Json j = b2.tritt_bei("Bernd");
    EXPECT_EQ(j["spieler_idx"], 1);
    EXPECT_EQ(j["meine_farbe"], "GRUEN");
    EXPECT_TRUE(j["state"]["spiel_gestartet"].get<bool>());
    // Coming back takes the seat from the bot at once: the reply to the join already says so, and
    // Anna's next poll agrees.
    EXPECT_FALSE(j["state"]["ist_bot"]["GRUEN"].get<bool>());
    EXPECT_FALSE(a.frage(STATE)["ist_bot"]["GRUEN"].get<bool>());
    EXPECT_EQ(s.log_mit("rejoin"), 1u);
}

// A name that holds quotes and backslashes stays one quoted text in the log, whatever it
// pretends: this one looks like its end followed by another seat.
TEST(Protokoll, LogZitiertNamenMitQuoteUndBackslash) {
    LaufenderServer s;
    {
        Klient k(s.port());
        // The raw string keeps the backslash, so the name really contains x, backslash, quote. In
        // the log the backslash is doubled and each quote gets one in front, which turns x\" into
        // x\\\".
        ASSERT_TRUE(k.tritt_bei(R"(x\" seat 3 BLAU "y)").contains("state"));
    }
    // The client goes away at the closing brace, but the server logs the leave later; log_mit does
    // not wait, so this has to come before the counts.
    EXPECT_TRUE(s.warte_auf_log("leave ", 1));
    // The text searched for includes the closing quote and the true seat behind it, so the made-up
    // seat 3 must lie inside the quoted name.
    EXPECT_EQ(s.log_mit(R"(: join "x\\\" seat 3 BLAU \"y" seat 0 GELB)"), 1u);
    EXPECT_EQ(s.log_mit(R"(: leave "x\\\" seat 3 BLAU \"y" seat 0 GELB)"), 1u);
}

// With vorher_beitreten false the bytes are the first message of the connection, and Anna's game
// stays in the lobby; with true the sender holds seat 1 of a started game.
struct Boese {
    const char* titel;
    std::string bytes; // sent raw after the join (or instead of it)
    bool vorher_beitreten = true;
};

// Shows the title instead of the bytes, which may be 70000 long or no valid text.
void PrintTo(const Boese& b, std::ostream* os) {
    *os << b.titel;
}

class BoeseEingabe : public ::testing::TestWithParam<Boese> {};

// The bad connection is closed with one log line; the game and the other player go on.
TEST_P(BoeseEingabe, SchliesstNurDieseVerbindung) {
    const Boese& fall = GetParam();
    LaufenderServer s;
    Klient anna(s.port());
    anna.tritt_bei("Anna");
    Klient boese(s.port());
    if (fall.vorher_beitreten) {
        // Seat 1 matters further down, where the bot is looked for at GRUEN.
        ASSERT_EQ(boese.tritt_bei("Mallory")["spieler_idx"], 1);
        ASSERT_TRUE(anna.frage(START)["spiel_gestartet"].get<bool>());
    }
    boese.sende_roh(fall.bytes);
    EXPECT_TRUE(boese.wird_geschlossen());
    EXPECT_TRUE(s.warte_auf_log("protocol error", 1));
    // The wait above is content with one or more lines; this makes sure that there is no second
    // one for the same connection.
    EXPECT_EQ(s.log_mit("protocol error"), 1u);
    Json r = anna.frage(STATE);
    ASSERT_TRUE(r.contains("spiel_gestartet"));
    EXPECT_EQ(r["spieler_namen"]["GELB"], "Anna");
    EXPECT_EQ(r["spiel_gestartet"].get<bool>(), fall.vorher_beitreten);
    if (fall.vorher_beitreten) {
        // Read once, without polling: the seat has to be with the bot by the time the closed
        // connection and the log line have been seen.
        EXPECT_TRUE(r["ist_bot"]["GRUEN"].get<bool>()); // the bot took the seat
    }
    // The server still takes new players.
    Klient neu(s.port());
    EXPECT_TRUE(neu.tritt_bei("Neu").contains("state"));
}

// A big-endian length with nothing behind it: 65537 gives the bytes 00 01 00 01. The server has to
// refuse on the length alone, for if it waited for the payload the close would not come in time.
std::string kopf_allein(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
            static_cast<char>(n)};
}

// The first row is one byte over the limit of 65536, the second the largest length a header can
// state. The row with a payload really sends its 70000 characters, so the close must also reach a
// client whose data was not taken in. The last three rows replace the join.
INSTANTIATE_TEST_SUITE_P(
    Tabelle, BoeseEingabe,
    ::testing::Values(
        Boese{"frame_over_64k", kopf_allein(64 * 1024 + 1)},
        Boese{"frame_4g", kopf_allein(0xFFFFFFFFu)},
        Boese{"frame_over_64k_with_payload",
              rahmen_von(R"({"typ": "CHAT", "text": ")" + std::string(70000, 'x') + "\"}")},
        Boese{"empty_payload", rahmen_von("")},
        Boese{"invalid_utf8", rahmen_von("{\"typ\": \"CHAT\", \"text\": \"\xFF\xFE\"}")},
        Boese{"invalid_json", rahmen_von(R"({"typ": "GET_STATE")")},
        Boese{"not_an_object", rahmen_von(R"(["GET_STATE"])")},
        Boese{"unknown_typ", rahmen_von(R"({"typ": "GEWINNEN"})")},
        Boese{"figur_16", rahmen_von(zug(16))}, Boese{"figur_minus_1", rahmen_von(zug(-1))},
        Boese{"figur_1_5", rahmen_von(R"({"typ": "FIGUR_ZUG", "figur_idx": 1.5})")},
        Boese{"figur_text", rahmen_von(R"({"typ": "FIGUR_ZUG", "figur_idx": "3"})")},
        Boese{"text_number", rahmen_von(R"({"typ": "CHAT", "text": 42})")},
        Boese{"name_number", rahmen_von(R"({"name": 42})"), false},
        Boese{"name_of_a_bot_level", rahmen_von(R"j({"name": " Bot (normal)"})j"), false},
        Boese{"join_invalid_json", rahmen_von("{\"name\""), false}),
    [](const auto& info) { return std::string(info.param.titel); });

TEST(Protokoll, HalberRahmenUndStilleWirdGetrennt) {
    auto e = LaufenderServer::schnell();
    // Must stay well above the 100 ms between the active player's polls and well below the 800 ms
    // that the eight rounds take.
    e.stille = std::chrono::milliseconds(300);
    LaufenderServer s(e);
    Klient aktiv(s.port());
    aktiv.tritt_bei("Anna");
    Klient halb(s.port());
    // Two of the four header bytes: the server cannot even know the length yet, so nothing but the
    // silence limit can end this connection.
    halb.sende_roh(rahmen_von(R"({"name": "Halb"})").substr(0, 2));
    auto beginn = std::chrono::steady_clock::now();
    // The active player keeps polling past the limit and is not dropped.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(aktiv.frage(STATE).contains("spiel_gestartet")) << i;
    }
    EXPECT_TRUE(halb.wird_geschlossen(3000));
    EXPECT_GE(std::chrono::steady_clock::now() - beginn, std::chrono::milliseconds(250));
    // One line, for the half frame; Anna's polls must have kept her off the list.
    EXPECT_EQ(s.log_mit("silent"), 1u);
}

TEST(Protokoll, TausendVerbindungenGleichzeitig) {
    // Both ends of each connection live in this process, so a thousand clients need about two
    // thousand descriptors.
    server::hebe_dateilimit();
    // Setting up a thousand clients takes seconds in a sanitizer build; none of them may be
    // dropped for silence meanwhile.
    auto einstellungen = LaufenderServer::schnell();
    einstellungen.stille = std::chrono::milliseconds(60000);
    LaufenderServer s(einstellungen);
    constexpr int N = 1000;
    std::vector<std::unique_ptr<Klient>> klienten;
    // From fifty machines, within the limit of connections per address.
    for (int i = 0; i < N; ++i) {
        const std::string von = "127.0.1." + std::to_string(1 + i % 50);
        klienten.push_back(std::make_unique<Klient>(s.port(), von.c_str()));
        ASSERT_TRUE(klienten.back()->ok()) << i;
    }
    for (int i = 0; i < N; ++i) {
        // The joins are all sent before the first reply is read, so that the server has many of
        // them waiting together.
        klienten[i]->sende(Json{{"name", std::string("P").append(std::to_string(i))}}.dump());
    }
    std::array<int, 4> je_platz{};
    for (int i = 0; i < N; ++i) {
        auto a = klienten[i]->lies();
        ASSERT_TRUE(a && a->contains("state")) << i;
        je_platz[(*a)["spieler_idx"].get<int>()] += 1;
    }
    // A thousand joins fill 250 lobbies of four, so each seat number is given out 250 times, in
    // whatever order the joins were handled.
    EXPECT_EQ(je_platz, (std::array<int, 4>{N / 4, N / 4, N / 4, N / 4}));
    for (auto& k : klienten) {
        // A second round over the same connections shows that they are all still open and served.
        k->sende(STATE);
    }
    for (int i = 0; i < N; ++i) {
        ASSERT_TRUE(klienten[i]->lies()) << i;
    }
}

// One human and three bots over the wire, to the result. The human rolls and tries every
// piece of its own; bots play without pause.
TEST(Protokoll, GanzesSpielGegenDreiBots) {
    LaufenderServer s;
    Klient k(s.port());
    k.tritt_bei("Anna");
    Json start = k.frage(START);
    // Moves name a piece by its place in this list, so the order seen at the start must hold in
    // every later record.
    auto figuren = start["figuren"];
    Json r = start;
    // The limit turns a game that never ends into a failure at the check after the loop instead of
    // a test that hangs.
    for (int n = 0; n < 20000 && !r.value("spiel_beendet", false); ++n) {
        // Sent without looking whose turn it is or which moves are legal; what does not fit is
        // passed over without a reply. The STATE at the end of each round keeps the client from
        // running ahead of the server.
        k.sende(ROLL);
        for (int f = 0; f < 4; ++f) {
            k.sende(zug(f));
        }
        r = k.frage(STATE);
        ASSERT_TRUE(r.contains("figuren")) << n;
        ASSERT_EQ(r["figuren"].size(), 16u);
        for (int i = 0; i < 16; ++i) {
            ASSERT_EQ(r["figuren"][i]["figur_id"], figuren[i]["figur_id"]);
        }
        int am_zug = r["aktueller_spieler_idx"];
        ASSERT_TRUE(am_zug >= 0 && am_zug <= 3);
        int wurf = r["wuerfel_wert"];
        ASSERT_TRUE(wurf >= 1 && wurf <= 6);
    }
    ASSERT_TRUE(r["spiel_beendet"].get<bool>());
    const Json& p = r["platzierungen"];
    ASSERT_EQ(p.size(), 4u);
    std::set<std::string> farben;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i]["platz"], i + 1);
        // Four different colours in the set mean that no seat is placed twice and none is left
        // out.
        farben.insert(p[i]["farbe"].get<std::string>());
        if (p[i]["farbe"] == "GELB") {
            EXPECT_EQ(p[i]["name"], "Anna");
        }
    }
    EXPECT_EQ(farben.size(), 4u);
    EXPECT_EQ(s.log_mit("finish"), 1u);
}

TEST(Protokoll, BelegterPortIstEinKlarerFehler) {
    LaufenderServer erster;
    boost::asio::io_context io;
    auto e = LaufenderServer::schnell();
    e.listen = "127.0.0.1";
    e.port = erster.port();
    // Gets an io_context that is never run, so starte itself has to report the failure, not some
    // later callback.
    server::Server zweiter(io, e, test::test_netz_geteilt());
    std::string fehler;
    EXPECT_FALSE(zweiter.starte(fehler));
    // The message must name the address and port, so that whoever starts the server sees which
    // setting to change.
    EXPECT_NE(fehler.find("cannot listen on 127.0.0.1:" + std::to_string(erster.port())),
              std::string::npos)
        << fehler;
    EXPECT_NE(fehler.find("in use"), std::string::npos) << fehler;
}

} // namespace
} // namespace zb::test

// SPDX-License-Identifier: MIT
// One frame of the client against a scripted game server on loopback.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "pixel.h"
#include "shell/app.h"
#include "support/scripted_peer.h"
#include "test_app.h"

namespace zb {
namespace {

using test::default_responder;
using test::hat_farbe;
using test::PeerScript;
using test::sample_game_record;
using test::sample_join_reply;
using test::sample_lobby_record;
using test::ScriptedPeer;

const std::string JOIN = R"({"name": "Spieler 1"})";
const std::string STATE = R"({"typ": "GET_STATE"})";
const std::string START = R"({"typ": "START_GAME"})";
const std::string ROLL = R"({"typ": "WUERFELN"})";
std::string zug(int i) {
    return R"({"typ": "FIGUR_ZUG", "figur_idx": )" + std::to_string(i) + "}";
}

// Presses on the menu's "Verbinden" and the lobby's "Spiel Starten".
const Event VERBINDEN = mouse_down(550, 442);
const Event STARTEN = mouse_down(550, 565);
// A pixel of the start button left of its label.
constexpr int START_X = 432;
constexpr int START_Y = 565;
const RGB START_FARBE = {230, 80, 50};

std::string mit_seat(int seat) {
    return sample_join_reply(seat).dump();
}

// Scripts for the default responder; unset replies take the peer's defaults.
PeerScript mit_state(std::string state) {
    PeerScript s;
    s.state_reply = std::move(state);
    return s;
}
PeerScript mit_join(std::string join, std::optional<std::string> state = std::nullopt) {
    PeerScript s;
    s.join_reply = std::move(join);
    s.state_reply = std::move(state);
    return s;
}
// The start reply, with state requests not switched over to it afterwards.
PeerScript mit_start(std::string start, std::optional<std::string> state = std::nullopt) {
    PeerScript s;
    s.start_reply = std::move(start);
    s.state_reply = std::move(state);
    s.start_changes_state = false;
    return s;
}

struct FrameTest : ::testing::Test {
    std::unique_ptr<ScriptedPeer> peer;
    test::TestApp app = test::neue_app();
    SDL_Surface* fenster = make_canvas(FENSTER_BREITE, FENSTER_HOEHE);

    ~FrameTest() override { SDL_FreeSurface(fenster); }

    void starte_peer(const PeerScript& script = {}) {
        peer = std::make_unique<ScriptedPeer>(default_responder(script));
        ASSERT_TRUE(peer->ok());
        app->port = peer->port();
    }
    void frame(const std::vector<Event>& events = {}) { fuehre_frame_aus(*app, fenster, {events}); }
    // The payloads the server got, once the expected number has arrived.
    std::vector<std::string> gesendet(std::size_t n) {
        peer->wait_for(n, 1000);
        return peer->received();
    }
    // Some pixel of the area where a title at (x, y) is drawn has the text colour.
    bool titel_bei(const char* titel, int x, int y) {
        const TextSize ts = text_size(app->font_titel, titel);
        return hat_farbe(fenster, {x, y, ts.w, ts.h}, TEXT_DARK);
    }
};

TEST_F(FrameTest, MenuDrawsTitleFieldsAndButton) {
    frame();
    EXPECT_EQ(read_pixel(fenster, 5, 5), HINTERGRUND);
    EXPECT_TRUE(titel_bei("ZWIRBELBAHN", 350, 180));
    EXPECT_FALSE(hat_farbe(fenster, {0, 0, 1100, 180}, TEXT_DARK));
    EXPECT_EQ(read_pixel(fenster, 440, 320), (RGB{180, 190, 200}));
    EXPECT_EQ(read_pixel(fenster, 650, 380), WEISS);
    EXPECT_EQ(read_pixel(fenster, 450, 442), (RGB{46, 204, 113}));
}

TEST_F(FrameTest, JoinGoesToLobbyAndPollsInTheSameFrame) {
    starte_peer();
    frame({VERBINDEN});
    EXPECT_EQ(app->zustand, Zustand::LOBBY);
    EXPECT_EQ(gesendet(2), (std::vector<std::string>{JOIN, STATE}));
    EXPECT_EQ(app->game_state, sample_lobby_record());
    EXPECT_EQ(app->net.mein_idx, 0);
    EXPECT_TRUE(titel_bei("LOBBY - Warten auf Spielstart", 310, 60));
    EXPECT_FALSE(titel_bei("ZWIRBELBAHN", 350, 180));
    EXPECT_EQ(read_pixel(fenster, START_X, START_Y), START_FARBE);
}

TEST_F(FrameTest, RightAndMiddlePressOnVerbindenJoin) {
    for (const int button : {2, 3}) {
        starte_peer();
        app = test::neue_app();
        app->port = peer->port();
        frame({mouse_down(440, 420, button)});
        EXPECT_EQ(app->zustand, Zustand::LOBBY) << button;
        EXPECT_EQ(gesendet(2), (std::vector<std::string>{JOIN, STATE})) << button;
    }
}

TEST_F(FrameTest, ReturnInMenuFieldsJoinsNothing) {
    starte_peer();
    frame({mouse_down(500, 320), key_down(SDLK_RETURN), key_down(SDLK_a, "a"), mouse_down(500, 380),
           key_down(SDLK_RETURN), key_down(SDLK_b, "b"), mouse_down(550, 419)});
    EXPECT_EQ(app->zustand, Zustand::MENU);
    EXPECT_EQ(peer->connections(), 0);
    EXPECT_TRUE(peer->received().empty());
    // Typing went to one field at a time; the last press, just above the button, left both.
    EXPECT_EQ(app->input_name.text, "Spieler 1a");
    EXPECT_EQ(app->input_ip.text, std::string(STANDARD_HOST) + "b");
    EXPECT_FALSE(app->input_name.active);
    EXPECT_FALSE(app->input_ip.active);
}

TEST_F(FrameTest, FailedJoinStaysOnMenu) {
    starte_peer(mit_join("{}"));
    frame({VERBINDEN});
    EXPECT_EQ(app->zustand, Zustand::MENU);
    EXPECT_TRUE(app->game_state.is_null());
    EXPECT_EQ(gesendet(1), (std::vector<std::string>{JOIN}));
}

TEST_F(FrameTest, FirstPollReportingStartedGoesStraightToGame) {
    starte_peer(mit_join(mit_seat(1), sample_game_record().dump()));
    frame({VERBINDEN});
    EXPECT_EQ(app->zustand, Zustand::GAME);
    EXPECT_EQ(app->vis_figuren.size(), 16u);
    EXPECT_EQ(app->game_state, sample_game_record());
    EXPECT_EQ(gesendet(2), (std::vector<std::string>{JOIN, STATE}));
}

TEST_F(FrameTest, VerbindenAndStartInOneFrame) {
    starte_peer();
    frame({VERBINDEN, STARTEN});
    EXPECT_EQ(app->zustand, Zustand::GAME);
    EXPECT_EQ(app->vis_figuren.size(), 16u);
    EXPECT_EQ(gesendet(3), (std::vector<std::string>{JOIN, START, STATE}));
}

// The start reply says "not started": the client enters the game all the same, and the poll of
// that frame replaces the record without building the pieces anew.
TEST_F(FrameTest, StartAtSeatZeroEntersGameEvenWhenReplySaysNotStarted) {
    Json nicht_gestartet = sample_game_record();
    nicht_gestartet["spiel_gestartet"] = false;
    Json vier_figuren = sample_game_record();
    Json& figuren = vier_figuren["figuren"];
    figuren.erase(figuren.begin() + 4, figuren.end());
    starte_peer();
    frame({VERBINDEN});
    ASSERT_EQ(app->zustand, Zustand::LOBBY);
    peer->set_responder(default_responder(mit_start(nicht_gestartet.dump(), vier_figuren.dump())));
    frame({STARTEN});
    EXPECT_EQ(app->zustand, Zustand::GAME);
    EXPECT_EQ(app->vis_figuren.size(), 16u);
    EXPECT_EQ(app->game_state, vier_figuren);
    EXPECT_EQ(gesendet(4), (std::vector<std::string>{JOIN, STATE, START, STATE}));
}

// A start reply that is empty or has no pieces leaves the client in the lobby; the next poll
// that reports the game as started moves it on.
TEST_F(FrameTest, StartReplyWithoutPiecesStaysInLobby) {
    for (const char* antwort : {"{}", R"({"spiel_gestartet": true})"}) {
        starte_peer(mit_start(antwort));
        app = test::neue_app();
        app->port = peer->port();
        frame({VERBINDEN});
        frame({STARTEN});
        EXPECT_EQ(app->zustand, Zustand::LOBBY) << antwort;
        EXPECT_TRUE(app->vis_figuren.empty()) << antwort;
        EXPECT_EQ(app->game_state, sample_lobby_record()) << antwort;
        EXPECT_EQ(gesendet(4), (std::vector<std::string>{JOIN, STATE, START, STATE})) << antwort;
        peer->set_responder(default_responder(mit_state(sample_game_record().dump())));
        frame();
        EXPECT_EQ(app->zustand, Zustand::GAME) << antwort;
        EXPECT_EQ(app->vis_figuren.size(), 16u) << antwort;
    }
}

TEST_F(FrameTest, OtherSeatHasNoStartButtonAndMovesOnByPoll) {
    starte_peer(mit_join(mit_seat(1)));
    frame({VERBINDEN});
    ASSERT_EQ(app->zustand, Zustand::LOBBY);
    EXPECT_EQ(read_pixel(fenster, START_X, START_Y), HINTERGRUND);
    EXPECT_FALSE(hat_farbe(fenster, {420, 540, 260, 50}, START_FARBE));
    frame({STARTEN, mouse_down(START_X, START_Y, 3)});
    EXPECT_EQ(app->zustand, Zustand::LOBBY);
    EXPECT_EQ(gesendet(3), (std::vector<std::string>{JOIN, STATE, STATE}));

    // An empty poll reply keeps the record; a started one moves the client on.
    peer->set_responder(default_responder(mit_state("{}")));
    frame();
    EXPECT_EQ(app->game_state, sample_lobby_record());
    EXPECT_EQ(app->zustand, Zustand::LOBBY);
    peer->set_responder(default_responder(mit_state(sample_game_record().dump())));
    frame();
    EXPECT_EQ(app->zustand, Zustand::GAME);
    EXPECT_EQ(app->vis_figuren.size(), 16u);
    EXPECT_EQ(gesendet(5).size(), 5u);
}

TEST_F(FrameTest, QuitStillFinishesTheFrame) {
    starte_peer();
    frame({quit_event(), VERBINDEN});
    EXPECT_FALSE(app->running);
    EXPECT_EQ(app->zustand, Zustand::LOBBY);
    EXPECT_EQ(gesendet(2), (std::vector<std::string>{JOIN, STATE}));
    EXPECT_TRUE(titel_bei("LOBBY - Warten auf Spielstart", 310, 60));
}

// In the game: the die and every piece under a left press send their requests, in list order;
// other buttons and a finished game send nothing.
TEST_F(FrameTest, GamePressesSendRollAndMoves) {
    Json spiel = sample_game_record();
    // Pieces 2 and 7 share a cell, so one press hits both.
    for (const int i : {2, 7}) {
        spiel["figuren"][i]["haus_pos"] = Json::array({5, 5});
        spiel["figuren"][i]["raster_pos"] = Json::array({5, 5});
    }
    starte_peer(mit_join(mit_seat(1), spiel.dump()));
    frame({VERBINDEN});
    ASSERT_EQ(app->zustand, Zustand::GAME);
    const Pixel mitte = grid_zu_pixel(5, 5);
    const Pixel fuenfte = grid_zu_pixel(10, 0);
    frame({mouse_down(945, 380), mouse_down(945, 380, 3), mouse_down(mitte.x, mitte.y),
           mouse_down(fuenfte.x, fuenfte.y, 2), mouse_down(fuenfte.x, fuenfte.y)});
    EXPECT_EQ(gesendet(7),
              (std::vector<std::string>{JOIN, STATE, ROLL, zug(2), zug(7), zug(5), STATE}));
    EXPECT_GT(app->wuerfel.anim_timer, 0);

    spiel["spiel_beendet"] = true;
    peer->set_responder(default_responder(mit_state(spiel.dump())));
    frame();
    frame({mouse_down(945, 380), mouse_down(mitte.x, mitte.y)});
    EXPECT_EQ(gesendet(9).size(), 9u);
    EXPECT_EQ(peer->received().back(), STATE);
}

} // namespace
} // namespace zb

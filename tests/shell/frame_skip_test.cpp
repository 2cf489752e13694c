// SPDX-License-Identifier: MIT
// The frame skip against drawing every frame: two clients play the same script against one
// scripted server, one skipping the frames whose inputs did not change, one drawing them all.
// After every frame the window of the first (its last drawn frame) is pixel for pixel the
// second's; and where nothing changes, the first does skip.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"
#include "support/scripted_peer.h"
#include "test_app.h"

namespace zb {
namespace {

using test::default_responder;
using test::PeerScript;
using test::sample_game_record;
using test::sample_lobby_record;
using test::ScriptedPeer;

// The server answers every request that has a reply with this record (the join with the
// lobby record at seat 0).
PeerScript antwortet(const Json& record) {
    PeerScript s;
    s.state_reply = record.dump();
    s.start_reply = record.dump();
    s.chat_reply = record.dump();
    return s;
}

struct Client {
    test::TestApp app = test::neue_app();
    SDL_Surface* fenster = make_canvas(FENSTER_BREITE, FENSTER_HOEHE);

    explicit Client(int port) {
        app->port = port;
        app->wuerfel.zufall.seed(7); // both roll the same faces
    }
    ~Client() { SDL_FreeSurface(fenster); }
};

bool gleiche_pixel(SDL_Surface* a, SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y) {
        if (std::memcmp(static_cast<const char*>(a->pixels) + y * a->pitch,
                        static_cast<const char*>(b->pixels) + y * b->pitch,
                        static_cast<std::size_t>(a->w) * 4) != 0) {
            return false;
        }
    }
    return true;
}

// Paints the surface over, as if the window had lost what it showed.
void verwische(SDL_Surface* s) {
    fill_rect(s, {0, 0, s->w, s->h}, {255, 0, 255});
}

enum class Zuletzt { ZEICHNET, UEBERSPRINGT };

struct Schritt {
    const char* name;
    std::vector<Event> events; // in the step's first frame
    Pixel maus;
    std::optional<Json> record; // what the server answers from this step on
    int frames;
    Zuletzt zuletzt;           // what the skipping client does in the step's last frame
    bool verwischt = false;    // the skipping client's window lost its pixels before the step
    bool neue_flaeche = false; // the skipping client draws on a new surface from this step on
};

Json mit_zug(Json record, int figur, Zelle zelle) {
    record["figuren"][figur]["raster_pos"] = Json::array({zelle.spalte, zelle.zeile});
    return record;
}

TEST(FrameSkip, EveryFrameShowsWhatDrawingEveryFrameShows) {
    const Pixel weg{20, 20};
    const Pixel ueber_verbinden{550, 442};
    const Pixel ueber_starten{550, 565};
    const Json lobby = sample_lobby_record();
    Json lobby_voll = lobby;
    lobby_voll["spieler_namen"]["ROT"] = "Carla";
    lobby_voll["ist_bot"]["ROT"] = false;
    const Json spiel = sample_game_record();
    const Json zug1 = mit_zug(spiel, 0, LAUFWECKS_RASTER[START_FELDER_INDEX[0]]);
    const Json zug2 = mit_zug(mit_zug(zug1, 0, LAUFWECKS_RASTER[5]), 12, {10, 10});
    Json gewuerfelt = zug2;
    gewuerfelt["wuerfel_wert"] = 6;
    Json chat = gewuerfelt;
    chat["chat_nachrichten"] = Json::array({"Anna: hi"});
    Json ende = chat;
    ende["spiel_beendet"] = true;
    ende["platzierungen"] = Json::array({{{"farbe", "GELB"}, {"name", "Anna"}, {"platz", 1}},
                                         {{"farbe", "ROT"}, {"name", "Carla"}, {"platz", 2}}});

    using enum Zuletzt;
    const std::vector<Schritt> schritte = {
        {"menu, first frame", {}, weg, lobby, 1, ZEICHNET},
        {"menu, nothing happens", {}, weg, std::nullopt, 5, UEBERSPRINGT},
        {"pointer onto Verbinden", {}, ueber_verbinden, std::nullopt, 3, UEBERSPRINGT},
        {"pointer moves on the button", {Event{}}, {560, 450}, std::nullopt, 2, UEBERSPRINGT},
        {"pointer leaves", {Event{}}, weg, std::nullopt, 2, UEBERSPRINGT},
        {"typing in the name field",
         {mouse_down(500, 320), key_down(SDLK_a, "ä"), key_down(SDLK_BACKSPACE),
          key_down(SDLK_x, "x")},
         weg,
         std::nullopt,
         3,
         UEBERSPRINGT},
        {"key release only", {Event{}}, weg, std::nullopt, 1, UEBERSPRINGT},
        {"join", {mouse_down(550, 442)}, ueber_verbinden, std::nullopt, 4, UEBERSPRINGT},
        {"pointer onto Spiel Starten", {}, ueber_starten, std::nullopt, 2, UEBERSPRINGT},
        {"a player joins", {}, ueber_starten, lobby_voll, 3, UEBERSPRINGT},
        {"start", {mouse_down(550, 565)}, ueber_starten, spiel, 3, UEBERSPRINGT},
        {"a piece comes out", {}, weg, zug1, 30, UEBERSPRINGT},
        {"two pieces glide", {}, weg, zug2, 40, UEBERSPRINGT},
        {"die rolls", {mouse_down(945, 380)}, weg, gewuerfelt, 14, UEBERSPRINGT},
        {"typing a chat line",
         {mouse_down(900, 745), key_down(SDLK_h, "h"), key_down(SDLK_i, "i")},
         weg,
         std::nullopt,
         2,
         UEBERSPRINGT},
        {"sending it", {key_down(SDLK_RETURN)}, weg, chat, 2, UEBERSPRINGT},
        {"window exposed", {window_event()}, weg, std::nullopt, 2, UEBERSPRINGT, true},
        {"new window surface", {window_event()}, weg, std::nullopt, 1, ZEICHNET, false, true},
        {"game over", {}, weg, ende, 3, UEBERSPRINGT},
        {"closing the window", {quit_event()}, weg, std::nullopt, 1, ZEICHNET},
    };

    ScriptedPeer peer(default_responder(antwortet(lobby)));
    ASSERT_TRUE(peer.ok());
    Client mit_skip(peer.port());
    Client ohne_skip(peer.port());
    for (const Schritt& s : schritte) {
        SCOPED_TRACE(s.name);
        if (s.record) {
            peer.set_responder(default_responder(antwortet(*s.record)));
        }
        if (s.verwischt) {
            verwische(mit_skip.fenster);
        }
        if (s.neue_flaeche) {
            SDL_Surface* neu = make_canvas(FENSTER_BREITE, FENSTER_HOEHE);
            SDL_FreeSurface(mit_skip.fenster);
            mit_skip.fenster = neu;
            verwische(mit_skip.fenster);
        }
        for (int i = 0; i < s.frames; ++i) {
            FrameEingaben eingaben{i == 0 ? s.events : std::vector<Event>{}, s.maus};
            const bool gezeichnet = fuehre_frame_aus(*mit_skip.app, mit_skip.fenster, eingaben);
            ohne_skip.app->gezeichnet.reset(); // as if nothing had been drawn: draws every frame
            ASSERT_TRUE(fuehre_frame_aus(*ohne_skip.app, ohne_skip.fenster, eingaben));
            ASSERT_TRUE(gleiche_pixel(mit_skip.fenster, ohne_skip.fenster)) << "frame " << i;
            if (i + 1 == s.frames) {
                EXPECT_EQ(gezeichnet, s.zuletzt == ZEICHNET);
            }
        }
    }
    // The script went where it meant to: the game is over and both clients saw it all.
    EXPECT_EQ(mit_skip.app->zustand, Zustand::GAME);
    EXPECT_EQ(mit_skip.app->game_state, ende);
    EXPECT_EQ(mit_skip.app->input_name.text, "Spieler 1x");
    EXPECT_FALSE(mit_skip.app->running);
}

// A frame without a window surface still takes its events: a close request ends the loop, and
// what the events changed is drawn by the next frame that has a surface.
TEST(FrameSkip, FrameWithoutSurfaceStillHandlesEvents) {
    const test::TestApp app = test::neue_app();
    SDL_Surface* fenster = make_canvas(FENSTER_BREITE, FENSTER_HOEHE);
    ASSERT_TRUE(fuehre_frame_aus(*app, fenster, {}));
    EXPECT_FALSE(fuehre_frame_aus(*app, fenster, {}));

    EXPECT_FALSE(fuehre_frame_aus(*app, nullptr,
                                  {{mouse_down(500, 320), key_down(SDLK_z, "z"), quit_event()}}));
    EXPECT_FALSE(app->running);
    EXPECT_EQ(app->input_name.text, "Spieler 1z");

    const test::TestApp frisch = test::neue_app();
    frisch->input_name.text = "Spieler 1z";
    frisch->input_name.active = true;
    frisch->input_name.color = frisch->input_name.color_active;
    SDL_Surface* erwartet = make_canvas(FENSTER_BREITE, FENSTER_HOEHE);
    ASSERT_TRUE(fuehre_frame_aus(*frisch, erwartet, {}));
    EXPECT_TRUE(fuehre_frame_aus(*app, fenster, {}));
    EXPECT_TRUE(gleiche_pixel(fenster, erwartet));
    SDL_FreeSurface(erwartet);
    SDL_FreeSurface(fenster);
}

} // namespace
} // namespace zb

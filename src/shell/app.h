// SPDX-License-Identifier: MIT
// Everything main owns for the whole run, and one frame of the loop.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "board/visuelle_figur.h"
#include "common/fonts.h"
#include "die/wuerfel.h"
#include "net/network_client.h"
#include "shell/widgets/button.h"
#include "shell/widgets/event.h"
#include "shell/widgets/input_box.h"

namespace zb {

inline constexpr int FENSTER_BREITE = 1100;
inline constexpr int FENSTER_HOEHE = 800;
inline constexpr int FPS = 60;
inline constexpr int SERVER_PORT = 5555;
inline constexpr const char* STANDARD_HOST = "localhost";
inline constexpr const char* FENSTER_TITEL = "Zwirbelbahn - Client";

enum class Zustand { MENU, LOBBY, GAME };

// What a frame takes from the window besides the held state: the events that waited, oldest
// first, and where the pointer is (buttons are drawn lit while it is over them).
struct FrameEingaben {
    std::vector<Event> events;
    Pixel maus{-1, -1}; // window pixels
};

// What the picture of a frame depends on besides the record, the widgets and the animations;
// the frame skip (shell/frame_skip.h) compares it with the last drawn frame's.
struct Bildstand {
    SDL_Surface* fenster = nullptr; // the surface drawn on
    Zustand zustand = Zustand::MENU;
    unsigned hover = 0;    // one bit for each button drawn lit under the pointer
    int wuerfel_timer = 0; // rolling draws the die has left
    friend bool operator==(const Bildstand&, const Bildstand&) = default;
};

struct App {
    NetworkClient net;
    Zustand zustand = Zustand::MENU;
    Json game_state; // null until a join succeeds
    InputBox input_name{440, 300, 220, 40, "Spieler 1"};
    InputBox input_ip{440, 360, 220, 40, STANDARD_HOST};
    Button btn_connect{440, 420, 220, 45, "Verbinden"};
    Button btn_start{420, 540, 260, 50, "Spiel Starten", {230, 80, 50}};
    InputBox chat_box{815, 730, 260, 35};
    AnimierterWuerfel wuerfel{945, 380};
    std::vector<VisuelleFigur> vis_figuren;
    Font font_titel = open_font(32, true);
    Font font_sub = open_font(15, false);
    Font font_status = open_font(16, true);
    Font font_rang = open_font(20, true);
    bool running = true;
    // The last drawn frame's Bildstand; empty before the first frame, after a frame that
    // routed events but had no surface to draw on and after a frame whose present failed, so
    // that the next frame draws.
    std::optional<Bildstand> gezeichnet;
    int port = SERVER_PORT; // fixed for players; tests point it at their scripted peer
};

// One frame: route the events, poll, then clear and draw unless the frame skip finds nothing
// changed since the last drawn frame. True when it drew; presenting and pacing are the
// caller's. Without a surface (nullptr) the events are still routed and the server polled.
bool fuehre_frame_aus(App& app, SDL_Surface* fenster, const FrameEingaben& eingaben);

} // namespace zb

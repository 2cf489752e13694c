// Everything main owns for the whole run, and one frame of the loop.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "board/visuelle_figur.h"
#include "common/fonts.h"
#include "die/wuerfel.h"
#include "net/network_client.h"
#include "shell/button.h"
#include "shell/event.h"
#include "shell/input_box.h"

namespace zb {

inline constexpr int FENSTER_BREITE = 1100;
inline constexpr int FENSTER_HOEHE = 800;
inline constexpr int FPS = 60;
inline constexpr int SERVER_PORT = 5555;
inline constexpr const char* STANDARD_HOST = "localhost";
inline constexpr const char* FENSTER_TITEL = "Zwirbelbahn - Client";

enum class Zustand { MENU, LOBBY, GAME };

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
    int port = SERVER_PORT; // fixed for players; tests point it at their scripted peer
};

// One frame: clear, route the events, poll, draw. Presenting and pacing are the caller's.
void run_frame(App& app, SDL_Surface* fenster, const std::vector<Event>& events);

} // namespace zb

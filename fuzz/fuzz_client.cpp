// SPDX-License-Identifier: MIT
// Fuzz target: what the server sends, as the client reads and draws it.
//
// Input: one control byte, then the raw byte stream from the server. The stream is written into
// one end of a socket pair whose write side is then shut, so every read of the client sees the
// fuzzed bytes followed by the end of the connection.
//
// The first frame read is the record the client holds on entering the screen. Then one frame
// of the loop runs: its events may ask for further replies (start, chat), and its poll reads the
// next frame. The control byte picks:
//   bit 0      the screen: LOBBY or GAME (GAME needs a record with a "figuren" list, as the
//              client only enters the game with one)
//   bits 1-2   the seat index the join gave (0-3)
//   bits 3-5   the colour the join gave: the four colours, an empty and an unknown text
//   bit 6      LOBBY: a press on "Spiel Starten"; GAME: a press on the die and on piece 0
//   bit 7      GAME: a chat line typed and sent with Return
#include <SDL.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/draw.h"
#include "common/zwischenspeicher.h"
#include "shell/app.h"
#include "shell/startup.h"

namespace {

using namespace zb;

// Created once and kept to the end of the process, as the client keeps its App: its fonts are
// opened once per run.
struct Umgebung {
    App app;
    SDL_Surface* fenster = make_canvas(FENSTER_BREITE, FENSTER_HOEHE);
};

Umgebung* umgebung = nullptr;

// At exit, the client's own shut-down: the leak check that follows then sees nothing left.
void beenden() {
    schliesse_fonts(umgebung->app);
    SDL_FreeSurface(umgebung->fenster);
    delete umgebung;
    umgebung = nullptr;
    fonts_quit();
    TTF_Quit();
    SDL_Quit();
}

// Everything a run may have changed goes back to how main creates it.
void zuruecksetzen(App& app) {
    app.zustand = Zustand::MENU;
    app.game_state = Json();
    app.vis_figuren.clear();
    app.wuerfel = AnimierterWuerfel{945, 380};
    app.chat_box.text.clear();
    app.chat_box.active = false;
    app.chat_box.color = app.chat_box.color_inactive;
    app.running = true;
    app.gezeichnet.reset(); // every input is drawn, whatever the last one left
    app.net.meine_farbe.reset();
    app.net.mein_idx.reset();
    app.net.zeitlimit_ms = 200; // the peer end is shut, so reads end at once anyway
}

// Writes what the socket takes without blocking; the rest is dropped.
void schreibe_alles(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t k = ::write(fd, data, size);
        if (k <= 0) {
            return;
        }
        data += k;
        size -= static_cast<std::size_t>(k);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "SDL start-up failed: %s\n", SDL_GetError());
        std::abort();
    }
    umgebung = new Umgebung;
    // The store of rendered texts is a function-local static: touched before the handler is
    // registered, it is destroyed only after the handler has emptied it.
    zwischenspeicher_an();
    std::atexit(beenden);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t steuer = data[0];
    App& app = umgebung->app;
    zuruecksetzen(app);

    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        std::perror("socketpair");
        std::abort();
    }
    ::fcntl(sv[1], F_SETFL, ::fcntl(sv[1], F_GETFL) | O_NONBLOCK);
    schreibe_alles(sv[1], data + 1, size - 1);
    ::shutdown(sv[1], SHUT_WR);
    app.net.client = sv[0];

    static const char* const FARBEN[] = {"GELB", "GRUEN", "ROT", "BLAU", "", "LILA", "GELB", "ROT"};
    app.net.mein_idx = (steuer >> 1) & 3;
    app.net.meine_farbe = FARBEN[(steuer >> 3) & 7];

    const bool spiel = (steuer & 1) != 0;
    std::optional<Json> record = app.net.empfange_nachricht();
    // The client only ever holds a non-empty object, and enters the game with a piece list.
    const Json* figuren = record ? member(*record, "figuren") : nullptr;
    const bool brauchbar = record && record->is_object() && !record->empty() &&
                           (!spiel || (figuren != nullptr && figuren->is_array()));
    if (brauchbar) {
        app.game_state = std::move(*record);
        std::vector<Event> events;
        if (spiel) {
            app.zustand = Zustand::GAME;
            app.vis_figuren = baue_figuren(app.game_state);
            if ((steuer & 0x40) != 0) {
                events.push_back(mouse_down(945, 380));
                const VisuelleFigur* f =
                    app.vis_figuren.empty() ? nullptr : &app.vis_figuren.front();
                if (f != nullptr && f->curr_x >= 0 && f->curr_x < FENSTER_BREITE &&
                    f->curr_y >= 0 && f->curr_y < FENSTER_HOEHE) {
                    events.push_back(
                        mouse_down(static_cast<int>(f->curr_x), static_cast<int>(f->curr_y)));
                }
            }
            if ((steuer & 0x80) != 0) {
                events.push_back(mouse_down(900, 745));
                events.push_back(key_down(SDLK_x, "x"));
                events.push_back(key_down(SDLK_RETURN));
            }
        } else {
            app.zustand = Zustand::LOBBY;
            if ((steuer & 0x40) != 0) {
                events.push_back(mouse_down(550, 565));
            }
        }
        fuehre_frame_aus(app, umgebung->fenster, {events});
        // Whatever came, the client still holds a record and pieces built from one.
        if (!app.game_state.is_object() || app.game_state.empty()) {
            std::fprintf(stderr, "the held record is no longer a non-empty object\n");
            std::abort();
        }
        if (app.zustand == Zustand::LOBBY && !app.vis_figuren.empty()) {
            std::fprintf(stderr, "pieces built in the lobby\n");
            std::abort();
        }
    }

    ::close(sv[1]);
    ::close(app.net.client);
    app.net.client = -1;
    return 0;
}

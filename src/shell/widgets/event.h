// SPDX-License-Identifier: MIT
// Input events as the client uses them: SDL's key-down and text-input events paired into one
// key press that carries its key and the text it types.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

namespace zb {

// Window: the window was exposed, resized, shown, focused, entered, ..., or the renderer lost
// its textures; the widgets take no notice, but what the window shows may have been lost, so
// the frame is drawn anew. Other: everything
// that changes nothing (pointer motion, releases, ...).
enum class EventKind { Quit, MouseDown, KeyDown, Window, Other };

struct Event {
    EventKind kind = EventKind::Other;
    int x = 0; // MouseDown: position in window pixels
    int y = 0;
    int button = 0;      // MouseDown: 1 left, 2 middle, 3 right, ...
    SDL_Keycode key = 0; // KeyDown
    std::string text;    // KeyDown: the UTF-8 text the press types, possibly empty
};

// Helpers for tests and scripted input.
Event quit_event();
Event mouse_down(int x, int y, int button = 1);
Event key_down(SDL_Keycode key, std::string text = {});
Event window_event();

// Turns the SDL events of one frame, oldest first, into client events: a key-down takes the
// text-input event that follows it; repeated key-downs and their text are dropped.
std::vector<Event> pair_sdl_events(const std::vector<SDL_Event>& sdl);

} // namespace zb

// SPDX-License-Identifier: MIT
// Pairing SDL's key-down and text-input events into key presses.
//
// SDL reports a key press as SDL_KEYDOWN followed, when the key types something, by one or more
// SDL_TEXTINPUT events. The client wants one event per press that carries both. A held key must
// type once: its repeated key-downs are dropped, and so is the text that each repeat produces.
#include "shell/widgets/event.h"

#include <cstddef>
#include <optional>

namespace zb {

Event quit_event() {
    Event e;
    e.kind = EventKind::Quit;
    return e;
}

Event mouse_down(int x, int y, int button) {
    Event e;
    e.kind = EventKind::MouseDown;
    e.x = x;
    e.y = y;
    e.button = button;
    return e;
}

Event key_down(SDL_Keycode key, std::string text) {
    Event e;
    e.kind = EventKind::KeyDown;
    e.key = key;
    e.text = std::move(text);
    return e;
}

Event window_event() {
    Event e;
    e.kind = EventKind::Window;
    return e;
}

std::vector<Event> pair_sdl_events(const std::vector<SDL_Event>& sdl) {
    std::vector<Event> out;
    // Index in out of the key press that the next text-input events belong to.
    std::optional<std::size_t> open_press;
    // True after a repeated key-down: the text it types is dropped with it.
    bool repeating = false;

    for (const SDL_Event& s : sdl) {
        switch (s.type) {
        case SDL_KEYDOWN:
            if (s.key.repeat != 0) {
                repeating = true;
                open_press.reset();
                break;
            }
            repeating = false;
            out.push_back(key_down(s.key.keysym.sym));
            open_press = out.size() - 1;
            break;
        case SDL_TEXTINPUT:
            if (repeating) {
                break;
            }
            if (open_press) {
                Event& press = out[*open_press];
                // Return hands the text over and keypad Enter counts as a key that types nothing.
                if (press.key != SDLK_KP_ENTER && press.key != SDLK_RETURN) {
                    press.text += s.text.text;
                }
            } else {
                // Text without a key press of its own (an input method's result): one press of
                // an unknown key that types this text.
                out.push_back(key_down(SDLK_UNKNOWN, s.text.text));
                open_press = out.size() - 1;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            open_press.reset();
            repeating = false;
            out.push_back(mouse_down(s.button.x, s.button.y, s.button.button));
            break;
        case SDL_QUIT:
            open_press.reset();
            repeating = false;
            out.push_back(quit_event());
            break;
        case SDL_WINDOWEVENT:
        // The renderer of the texture path lost its textures or its device: the window's
        // picture may be gone with them.
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            out.push_back(window_event());
            break;
        default:
            // A key release, pointer motion, ...: the widgets take no notice. A release ends
            // nothing, so a text that follows it still belongs to its press.
            out.push_back(Event{});
            break;
        }
    }
    return out;
}

} // namespace zb

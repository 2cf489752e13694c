// SPDX-License-Identifier: MIT
// Pairing SDL's key and text events into key presses.
#include <gtest/gtest.h>

#include <cstring>

#include "shell/widgets/event.h"
#include "shell/widgets/input_box.h"

namespace zb {
namespace {

// Builds raw SDL events by hand, passes them to pair_sdl_events and checks the Event list that
// comes back, so real keyboard or mouse input is not needed. The small builders zero an SDL_Event
// and fill in just the fields a case uses. For the key cases the result is reduced to "key:text"
// strings, so one vector comparison checks order, count and text together. The last test feeds the
// paired events on to an InputBox to show what dropping repeats means for its text.
SDL_Event sdl_taste(SDL_Keycode key, int repeat = 0) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.repeat = static_cast<Uint8>(repeat);
    return e;
}

SDL_Event sdl_loslassen(SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = key;
    return e;
}

SDL_Event sdl_text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The copy stops one byte short of the array and the event was zeroed above, so the last byte
    // stays a terminator even when the text is cut.
    std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
    return e;
}

SDL_Event sdl_maus(int x, int y, int button) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.x = x;
    e.button.y = y;
    e.button.button = static_cast<Uint8>(button);
    return e;
}

SDL_Event sdl_typ(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// The key presses of a paired list, as "key:text".
std::vector<std::string> tasten(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) {
        // Other kinds are skipped, so a key release, which pairs to Other, leaves no trace in the
        // compared lists.
        if (e.kind == EventKind::KeyDown) {
            out.push_back(std::to_string(e.key) + ":" + e.text);
        }
    }
    return out;
}

std::string t(SDL_Keycode key, const std::string& text) {
    // Has to match the form tasten builds: SDLK_a with "a" gives "97:a", and a key without text
    // ends in the colon.
    return std::to_string(key) + ":" + text;
}

struct PaarFall {
    const char* name;
    std::vector<SDL_Event> sdl;
    std::vector<std::string> erwartet;
};

TEST(PairSdlEvents, KeyPressesCarryTheirTextAndRepeatsAreDropped) {
    // A repeated press is dropped together with the text that follows it, so a held x gives one
    // entry. Text after a press is joined to that press ("ab" and "c" become "abc"), while text
    // with no press before it is reported under SDLK_UNKNOWN.
    const std::vector<PaarFall> faelle = {
        {"letter", {sdl_taste(SDLK_a), sdl_text("a")}, {t(SDLK_a, "a")}},
        {"umlaut", {sdl_taste(SDLK_a), sdl_text("ä")}, {t(SDLK_a, "ä")}},
        {"shift then capital",
         {sdl_taste(SDLK_LSHIFT), sdl_taste(SDLK_b), sdl_text("B"), sdl_loslassen(SDLK_b)},
         {t(SDLK_LSHIFT, ""), t(SDLK_b, "B")}},
        {"held letter types once",
         {sdl_taste(SDLK_x), sdl_text("x"), sdl_taste(SDLK_x, 1), sdl_text("x"),
          sdl_taste(SDLK_x, 1), sdl_text("x"), sdl_loslassen(SDLK_x)},
         {t(SDLK_x, "x")}},
        {"press after a held key types again",
         {sdl_taste(SDLK_x), sdl_text("x"), sdl_taste(SDLK_x, 1), sdl_text("x"),
          sdl_loslassen(SDLK_x), sdl_taste(SDLK_y), sdl_text("y")},
         {t(SDLK_x, "x"), t(SDLK_y, "y")}},
        {"held backspace",
         {sdl_taste(SDLK_BACKSPACE), sdl_taste(SDLK_BACKSPACE, 1), sdl_taste(SDLK_BACKSPACE, 1)},
         {t(SDLK_BACKSPACE, "")}},
        {"keypad enter types nothing",
         {sdl_taste(SDLK_KP_ENTER), sdl_text("\r")},
         {t(SDLK_KP_ENTER, "")}},
        {"return carries no text", {sdl_taste(SDLK_RETURN), sdl_text("\r")}, {t(SDLK_RETURN, "")}},
        {"text split over two events",
         {sdl_taste(SDLK_a), sdl_text("ab"), sdl_text("c")},
         {t(SDLK_a, "abc")}},
        {"text without a key press", {sdl_text("ß")}, {t(SDLK_UNKNOWN, "ß")}},
    };
    for (const PaarFall& f : faelle) {
        EXPECT_EQ(tasten(pair_sdl_events(f.sdl)), f.erwartet) << f.name;
    }
}

// Whatever can take the window's picture away makes a Window event, so that the frame is drawn
// anew; the texture path loses its picture with the renderer's textures or device.
TEST(PairSdlEvents, EventsThatCanLoseThePictureAreWindowEvents) {
    for (const Uint32 typ :
         {static_cast<Uint32>(SDL_WINDOWEVENT), static_cast<Uint32>(SDL_RENDER_TARGETS_RESET),
          static_cast<Uint32>(SDL_RENDER_DEVICE_RESET)}) {
        const std::vector<Event> ev = pair_sdl_events({sdl_typ(typ)});
        // Stops on an empty list, since ev[0] is read next.
        ASSERT_EQ(ev.size(), 1u) << typ;
        EXPECT_EQ(ev[0].kind, EventKind::Window) << typ;
    }
}

TEST(PairSdlEvents, MouseQuitWindowAndOthersKeepTheirOrder) {
    const std::vector<Event> ev = pair_sdl_events(
        {sdl_typ(SDL_MOUSEMOTION), sdl_maus(12, 34, 3), sdl_typ(SDL_QUIT), sdl_taste(SDLK_a),
         sdl_text("a"), sdl_maus(1, 2, 1), sdl_typ(SDL_WINDOWEVENT), sdl_typ(SDL_KEYUP)});
    // Eight SDL events make seven, because the text "a" is merged into the press of SDLK_a.
    ASSERT_EQ(ev.size(), 7u);
    EXPECT_EQ(ev[0].kind, EventKind::Other);
    EXPECT_EQ(ev[1].kind, EventKind::MouseDown);
    EXPECT_EQ(ev[1].x, 12);
    EXPECT_EQ(ev[1].y, 34);
    EXPECT_EQ(ev[1].button, 3);
    EXPECT_EQ(ev[2].kind, EventKind::Quit);
    EXPECT_EQ(ev[3].kind, EventKind::KeyDown);
    EXPECT_EQ(ev[3].text, "a");
    EXPECT_EQ(ev[4].kind, EventKind::MouseDown);
    EXPECT_EQ(ev[4].button, 1);
    EXPECT_EQ(ev[5].kind, EventKind::Window);
    EXPECT_EQ(ev[6].kind, EventKind::Other);
}

// A held Backspace, as SDL reports it, removes one character from an input box.
TEST(PairSdlEvents, HeldBackspaceRemovesOneCharacter) {
    InputBox box(0, 0, 100, 40, "abc");
    box.active = true;
    for (const Event& e : pair_sdl_events({sdl_taste(SDLK_BACKSPACE), sdl_taste(SDLK_BACKSPACE, 1),
                                           sdl_taste(SDLK_BACKSPACE, 1)})) {
        box.handle_event(e);
    }
    // One real press and two repeats take off just the "c"; if the repeats got through, the box
    // would end up empty.
    EXPECT_EQ(box.text, "ab");
    close_font(box.font);
}

} // namespace
} // namespace zb

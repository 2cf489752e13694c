// SPDX-License-Identifier: MIT
// The frame skip: a frame whose inputs are those of the last drawn frame draws nothing and
// presents nothing; the window still shows that frame. The state poll runs all the same.
//
// What a frame draws follows from: the record (replaced by an event's reply, or by a poll that
// brought other bytes than the last one), the widgets and the screen (changed only by events
// or such a poll), the pieces' glide and the die's roll (advanced by drawing while they run),
// the buttons under the pointer, and the surface. A window event means the window's pixels may
// be gone. So the decision needs no look at any drawn pixel.
#pragma once

#include <SDL.h>

#include "shell/app.h"

namespace zb {

// This frame's Bildstand, taken after the events were routed and the server polled.
Bildstand bildstand(const App& app, SDL_Surface* fenster, Pixel maus);

// True when the frame must be drawn: no frame drawn yet, another Bildstand than the last drawn
// frame's, an event that can change something (anything but pointer motion, releases and
// the like), a poll that replaced the record, a rolling die or a gliding piece.
bool muss_zeichnen(const App& app, const Bildstand& jetzt, const std::vector<Event>& events,
                   Poll abfrage);

} // namespace zb

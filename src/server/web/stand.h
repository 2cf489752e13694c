// SPDX-License-Identifier: MIT
// What the web side makes once and sends to many: a text shared by every reader it goes to,
// and a game's state as its spectators last saw it.
#pragma once

#include <memory>
#include <string>

namespace zb::web {

using Text = std::shared_ptr<const std::string>;

// A game as the spectators last saw it: the event's id and data.
struct Stand {
    std::string id;
    Text daten;
    bool beendet = false;
};

} // namespace zb::web

// The pages and the files they load, built into the binary: nothing comes from outside, so a
// LAN without internet shows them whole. Player names never appear in these texts: the pages'
// own script fetches the games as JSON and puts names in as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/partie.h"

namespace zb::web {

struct Datei {
    std::string_view inhalt;
    std::string_view typ; // Content-Type
};

// A style sheet or script under /static/, by its path; nothing for any other path.
std::optional<Datei> datei(std::string_view pfad);

// The HTML of "/" (the games of this server) and of "/spiel/N" (one board).
std::string seite_start();
std::string seite_spiel(server::PartieNr nummer);
// The HTML of a 404.
std::string seite_fehlt();

} // namespace zb::web

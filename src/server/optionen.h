// The server's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/server.h"

namespace zb::server {

struct Optionen {
    Einstellungen einstellungen;
    bool seed_gesetzt = false; // otherwise main picks a random one
    // --state as given: a file, or "none"; unset means the default file of the user.
    std::optional<std::string> zustand;
    std::optional<int> simulate;            // play this many offline games and exit
    Spielweise gegner = Spielweise::Zufall; // the simulation's three other seats
    int threads = 0;                        // simulation threads; 0 uses every core
    bool hilfe = false;
    bool version = false;
};

// Either the options, or a message that says what is wrong with the command line.
struct OptionenErgebnis {
    std::optional<Optionen> optionen;
    std::string fehler;
};

// Reads the arguments after the program name. Accepts "--opt VALUE" and "--opt=VALUE".
OptionenErgebnis lese_optionen(const std::vector<std::string>& argumente);

// The address --listen stands for, as the server binds it: an IPv4 or IPv6 address as it is, a
// host name resolved to its first IPv4 address (the one the client connects to for that name)
// or, when it has none, its first IPv6 address. Nothing, with the reason, for text that is
// neither an address nor a host name, or a name that does not resolve.
std::optional<std::string> listen_adresse(const std::string& text, std::string& fehler);

extern const char* const HILFE;
// What --version prints: the program's name and version.
extern const char* const VERSION_ZEILE;

} // namespace zb::server

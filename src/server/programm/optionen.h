// SPDX-License-Identifier: MIT
// The server's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/dienst/server.h"

namespace zb::server {

struct Optionen {
    Einstellungen einstellungen;
    bool seed_gesetzt = false; // otherwise main picks a random one
    // --state as given: a file, or "none"; unset means the default file of the user.
    std::optional<std::string> zustand;
    // --evaluation as given: the weights file; unset means the one installed beside the binary.
    std::optional<std::string> bewertung;
    std::optional<int> simulate;            // play this many offline games and exit
    std::optional<PartieNr> export_nr;      // print this game of the state file and exit
    bool wertungen_pruefen = false;         // count the state file's ratings again and exit
    Spielweise gegner = Spielweise::Zufall; // the simulation's three other seats
    int threads = 0;                        // simulation threads; 0 uses every core
    // --http as given, "[ADDR:]PORT": the web side; unset leaves it off.
    std::optional<std::string> http;
    // --http-host, each as it is compared (lower case, no trailing dot), in the order given.
    std::vector<std::string> http_hosts;
    std::size_t http_max_klienten = 1024;
    std::size_t http_max_ausgang = 32u << 20; // bytes owed to HTTP readers; a quarter per network
    std::size_t http_max_live = 512;          // live streams open at once
    std::size_t http_max_live_pro_netz = 16;  // ... from one network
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

// Splits "[ADDR:]PORT" ("5580", "0.0.0.0:5580", "[::1]:5580", "localhost:5580"); the address
// is empty when not given. False for anything else, or a port outside 0-65535 (0 picks a
// free one).
bool lese_http_adresse(const std::string& text, std::string& adresse, std::uint16_t& port);

extern const char* const HILFE;
// What --version prints: the program's name and version.
extern const char* const VERSION_ZEILE;

} // namespace zb::server

// SPDX-License-Identifier: MIT
// The evaluation's weights for the benchmarks that play bots or analyse games, read from beside
// the binary as the server reads them at start, to be handed to whatever judges by them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/dienst/bewertung_datei.h"
#include "server/spiel/bewertungsnetz.h"

namespace zb::bench {

// The program ends, saying why, when they cannot be read: its figures would mean nothing.
inline std::shared_ptr<const server::Netz> lade_gewichte(const char* programm) {
    std::string fehler;
    auto netz = server::lade_bewertung(server::standard_bewertung_datei(), fehler);
    if (!netz) {
        std::fprintf(stderr, "%s: %s\n", programm, fehler.c_str());
        std::exit(1);
    }
    return netz;
}

} // namespace zb::bench

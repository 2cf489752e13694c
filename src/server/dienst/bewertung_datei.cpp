// SPDX-License-Identifier: MIT
#include "server/dienst/bewertung_datei.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/spiel/bewertung.h"

namespace zb::server {

namespace {

// A weights file is some hundred kilobytes; anything far bigger is not one.
constexpr std::streamsize MAX_GROESSE = 64 << 20;

} // namespace

std::string standard_bewertung_datei() {
    char pfad[4096];
    const ssize_t n = readlink("/proc/self/exe", pfad, sizeof pfad - 1);
    std::string programm = n > 0 ? std::string(pfad, static_cast<std::size_t>(n)) : "";
    const auto schnitt = programm.rfind('/');
    const std::string ordner = schnitt == std::string::npos ? "." : programm.substr(0, schnitt);
    // The kernel gives the binary's real path, so taking out the ".." cannot cross a link.
    const std::filesystem::path datei(ordner + "/../share/zwirbelbahn/bewertung.netz");
    return datei.lexically_normal().string();
}

std::shared_ptr<const Netz> lade_bewertung(const std::string& datei, std::string& fehler) {
    // A folder opens like a file and reads as empty: said as what it is.
    std::error_code ec;
    if (std::filesystem::is_directory(datei, ec)) {
        fehler = "cannot read the evaluation weights " + datei + ": it is a folder, not a file";
        return nullptr;
    }
    std::ifstream ein(datei, std::ios::binary);
    if (!ein) {
        fehler = "cannot read the evaluation weights " + datei + ": " + std::strerror(errno);
        return nullptr;
    }
    std::stringstream text;
    text << ein.rdbuf();
    if (ein.bad() || text.tellp() > MAX_GROESSE) {
        fehler = "cannot read the evaluation weights " + datei + ": not a weights file";
        return nullptr;
    }
    std::string grund;
    auto netz = netz_lesen(text.str(), grund);
    if (!netz) {
        fehler = "the evaluation weights " + datei + " are spoilt: " + grund;
        return nullptr;
    }
    return netz;
}

} // namespace zb::server

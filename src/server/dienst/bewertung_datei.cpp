// SPDX-License-Identifier: MIT
#include "server/dienst/bewertung_datei.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "server/spiel/bewertung.h"

namespace zb::server {

namespace {

// The whole of an open weights file into `text`, or why not. Only a regular file of at most the
// size a weights file can have is read: a device (/dev/zero) or a pipe would otherwise be read
// until memory runs out, or wait for ever.
std::string lies_ganz(int fd, std::string& text) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return "it is a folder, not a file";
    }
    if (!S_ISREG(st.st_mode)) {
        return "it is not a regular file";
    }
    const std::size_t hoechstens = groesste_netz_datei();
    const std::string zu_gross =
        "it is larger than any weights file (" + std::to_string(hoechstens) + " bytes at most)";
    if (static_cast<std::uintmax_t>(st.st_size) > hoechstens) {
        return zu_gross;
    }
    // Room for one byte more than fstat said, so that the end is seen in one pass; a file that
    // grows meanwhile is read on, but never past the bound.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t gelesen = 0;
    for (;;) {
        if (gelesen == text.size()) {
            if (gelesen > hoechstens) {
                return zu_gross;
            }
            text.resize(std::min(hoechstens + 1, 2 * gelesen));
        }
        const ssize_t n = read(fd, text.data() + gelesen, text.size() - gelesen);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::strerror(errno);
        }
        if (n == 0) {
            break;
        }
        gelesen += static_cast<std::size_t>(n);
    }
    text.resize(gelesen);
    return {};
}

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
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could refuse it.
    const int fd = open(datei.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::string text;
    const std::string grund = fd < 0 ? std::strerror(errno) : lies_ganz(fd, text);
    if (fd >= 0) {
        close(fd);
    }
    if (!grund.empty()) {
        fehler = "cannot read the evaluation weights " + datei + ": " + grund;
        return nullptr;
    }
    std::string warum;
    auto netz = netz_lesen(text, warum);
    if (!netz) {
        fehler = "the evaluation weights " + datei + " are spoilt: " + warum;
        return nullptr;
    }
    // Read well, they may still estimate nonsense: a strong bot would then find no move.
    if (!netz_pruefen(*netz, warum)) {
        fehler = "the evaluation weights " + datei + " are unusable: " + warum;
        return nullptr;
    }
    return netz;
}

} // namespace zb::server

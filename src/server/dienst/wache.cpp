// SPDX-License-Identifier: MIT
#include "server/dienst/wache.h"

#include <algorithm>

#include "server/dienst/kern.h"

namespace zb::server {

// Holds the silence deadline and judges it beside the frame and send deadlines, which callers work
// out from what they pass in. gehoert() has to run before the first stelle() or verpasst(),
// because stille_bis_ starts at the clock's epoch and would read as already past.
Wache::Wache(Server::Impl& server) : server_(server), timer_(server.io) {}

void Wache::gehoert() {
    stille_bis_ = Uhr::now() + server_.einstellungen.stille;
}

Wache::Uhr::time_point Wache::naechster_blick(std::optional<Uhr::time_point> rahmen_frist) const {
    Uhr::time_point wann = rahmen_frist ? std::min(stille_bis_, *rahmen_frist) : stille_bis_;
    // With a send time-out of 3000 ms the timer fires after 1000 ms at the latest, often with
    // nothing overdue.
    return std::min(wann, Uhr::now() + server_.einstellungen.sende_frist / 3);
}

std::optional<std::string> Wache::verpasst(std::optional<Uhr::time_point> rahmen_frist,
                                           const Antworten& ausgang) const {
    const Uhr::time_point jetzt = Uhr::now();
    const auto& e = server_.einstellungen;
    // The first match returns, so one call counts at most one refusal.
    if (rahmen_frist && jetzt >= *rahmen_frist) {
        server_.zaehle(Abweisungsgrund::Rahmenfrist);
        return "a frame not whole within " + std::to_string(e.rahmen_frist.count()) + " ms";
    }
    if (!ausgang.leer() && jetzt - ausgang.seit() >= e.sende_frist) {
        server_.zaehle(Abweisungsgrund::Sendefrist);
        return std::to_string(ausgang.bytes()) + " bytes of replies owed, none taken for " +
               std::to_string(e.sende_frist.count()) + " ms";
    }
    if (jetzt >= stille_bis_) {
        server_.zaehle(Abweisungsgrund::Stille);
        return "silent for " + std::to_string(e.stille.count()) + " ms";
    }
    return std::nullopt;
}

} // namespace zb::server

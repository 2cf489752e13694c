// SPDX-License-Identifier: MIT
#include "server/dienst/antworten.h"

#include <array>

#include "server/dienst/kern.h"
#include "server/dienst/nachricht.h"

namespace zb::server {

// Queues one connection's replies and reports each change in its debt to the server; queueing
// checks no limit, so callers must ask first.
std::optional<std::string> Antworten::weist_ab(std::size_t groesse) {
    const std::size_t grenze = server_.einstellungen.max_ausgang_bytes;
    // Landing exactly on the limit is allowed: with 60 of 100 bytes owed, 40 more fit and 41 do
    // not.
    if (rueckstand_.bytes() + groesse <= grenze) {
        return std::nullopt;
    }
    server_.zaehle(Abweisungsgrund::Rueckstand);
    return std::to_string(rueckstand_.bytes()) + " bytes of replies unread, " +
           std::to_string(groesse) + " more would pass the limit of " + std::to_string(grenze);
}

void Antworten::stelle_an(Antwort daten) {
    if (!mit_laenge_) {
        rueckstand_.stelle_an(std::move(daten));
        melde(rueckstand_.bytes());
        return;
    }
    std::array<unsigned char, 4> kopf{};
    // The size must be read before `daten` is moved from below.
    schreibe_kopf(static_cast<std::uint32_t>(daten->size()), kopf.data());
    rueckstand_.stelle_an(std::move(daten), kopf);
    melde(rueckstand_.bytes());
}

// Keeps the server's account of what each connection owes in step with this one's.
void Antworten::melde(std::size_t bytes) {
    // The budget finds a filed debtor by its old count, so `gemeldet_` is passed before being
    // overwritten.
    server_.schulde(id_, gemeldet_, bytes);
    gemeldet_ = bytes;
}

} // namespace zb::server

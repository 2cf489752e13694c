// SPDX-License-Identifier: MIT
#include "server/dienst/antworten.h"

#include <array>

#include "server/dienst/kern.h"
#include "server/dienst/nachricht.h"

namespace zb::server {

bool Antworten::passt(std::size_t groesse) const {
    return rueckstand_.bytes() + groesse <= server_.einstellungen.max_ausgang_bytes;
}

void Antworten::stelle_an(Antwort daten) {
    if (!mit_laenge_) {
        rueckstand_.stelle_an(std::move(daten));
        melde(rueckstand_.bytes());
        return;
    }
    std::array<unsigned char, 4> kopf{};
    schreibe_kopf(static_cast<std::uint32_t>(daten->size()), kopf.data());
    rueckstand_.stelle_an(std::move(daten), kopf);
    melde(rueckstand_.bytes());
}

// Keeps the server's account of what each connection owes in step with this one's.
void Antworten::melde(std::size_t bytes) {
    server_.schulde(id_, gemeldet_, bytes);
    gemeldet_ = bytes;
}

} // namespace zb::server

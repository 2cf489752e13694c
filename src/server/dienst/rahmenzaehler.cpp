// SPDX-License-Identifier: MIT
#include "server/dienst/rahmenzaehler.h"

#include <algorithm>

namespace zb::server {

void Rahmenzaehler::lies(const unsigned char* daten, std::size_t n) {
    while (n > 0) {
        if (rest_ > 0) {
            // Payload is skipped unread: it is the library's.
            const std::size_t weg = static_cast<std::size_t>(std::min<std::uint64_t>(rest_, n));
            rest_ -= weg;
            daten += weg;
            n -= weg;
            if (rest_ == 0) {
                rahmen_gelesen();
            }
            continue;
        }
        kopf_[im_kopf_++] = *daten++;
        --n;
        if (im_kopf_ >= 2 && im_kopf_ == kopf_groesse()) {
            kopf_gelesen();
        }
    }
}

// Two bytes, then the length's 2 or 8 bytes that a length of 126 or 127 announces, then the
// mask's 4 when the mask bit is set (always, from a client the library accepts).
std::size_t Rahmenzaehler::kopf_groesse() const {
    const unsigned laenge = kopf_[1] & 0x7f;
    return 2 + (laenge == 126 ? 2 : laenge == 127 ? 8 : 0) + ((kopf_[1] & 0x80) ? 4 : 0);
}

void Rahmenzaehler::kopf_gelesen() {
    std::uint64_t laenge = kopf_[1] & 0x7f;
    if (laenge >= 126) {
        const std::size_t bytes = laenge == 126 ? 2 : 8;
        laenge = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            laenge = (laenge << 8) | kopf_[2 + i];
        }
    }
    im_kopf_ = 0;
    rest_ = laenge;
    if (kopf_[0] & 0x08) {
        // A control frame (ping, pong, close) may come between the fragments of a message and
        // belongs to none: the count starts over, the message stays open.
        bruchstuecke_ = 0;
        endet_ = false;
    } else {
        if (!offen_) {
            offen_ = true;
            ++nachrichten_;
        }
        ++bruchstuecke_;
        endet_ = (kopf_[0] & 0x80) != 0;
    }
    if (rest_ == 0) {
        rahmen_gelesen();
    }
}

void Rahmenzaehler::rahmen_gelesen() {
    if (endet_) {
        offen_ = false;
        endet_ = false;
        bruchstuecke_ = 0;
    }
}

} // namespace zb::server

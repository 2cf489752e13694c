// SPDX-License-Identifier: MIT
#include "server/dienst/eingang.h"

#include <algorithm>
#include <cstring>

#include "server/dienst/nachricht.h"

namespace zb::server {

namespace {

// Room for one read of requests beyond the bytes already held.
constexpr std::size_t EINGANG_FREI = 4096;
// Beyond this, a buffer larger than the next read needs is given back: a frame of up to 64 KiB
// would otherwise leave each connection that ever sent one holding that much for good. Below
// it, pipelined requests keep their buffer and cost no allocation per read.
constexpr std::size_t EINGANG_KLEIN = 2 * EINGANG_FREI;

} // namespace

// One receive takes a header together with its payload (and any requests pipelined behind it).
boost::asio::mutable_buffer Eingang::platz() {
    if (anfang_ > 0) {
        // The handled frames go; a frame begun moves to the front.
        std::memmove(puffer_.data(), puffer_.data() + anfang_, ende_ - anfang_);
        ende_ -= anfang_;
        anfang_ = 0;
    }
    const std::size_t groesse = std::max(ende_ + EINGANG_FREI, gebraucht_);
    if (puffer_.size() < groesse) {
        puffer_.resize(groesse);
    } else if (puffer_.capacity() > std::max(groesse, EINGANG_KLEIN)) {
        // A new string of the size needed, as resize() and shrink_to_fit() need not free.
        std::string kleiner(groesse, '\0');
        std::memcpy(kleiner.data(), puffer_.data(), ende_);
        puffer_.swap(kleiner);
    }
    return boost::asio::buffer(puffer_.data() + ende_, puffer_.size() - ende_);
}

Eingang::Stand Eingang::naechster(std::string_view& nutzlast, std::uint32_t& laenge) {
    gebraucht_ = 0;
    if (!kopf_da()) {
        return Stand::Unvollstaendig;
    }
    laenge = lese_kopf(reinterpret_cast<const unsigned char*>(puffer_.data() + anfang_));
    if (laenge > MAX_NUTZLAST) {
        return Stand::ZuGross;
    }
    if (ende_ - anfang_ - 4 < laenge) {
        gebraucht_ = 4 + std::size_t{laenge}; // the next read must have room for it
        return Stand::Unvollstaendig;
    }
    nutzlast = std::string_view(puffer_.data() + anfang_ + 4, laenge);
    anfang_ += 4 + std::size_t{laenge};
    return Stand::Ganz;
}

bool Eingang::setze_frist(bool ganzer_rahmen, std::chrono::milliseconds grenze) {
    if (leer()) {
        frist_.reset();
        return false;
    }
    if (ganzer_rahmen || !frist_) {
        frist_ = std::chrono::steady_clock::now() + grenze;
        return true;
    }
    return false;
}

} // namespace zb::server

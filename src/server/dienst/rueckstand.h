// SPDX-License-Identifier: MIT
// What one connection owes its peer: texts queued for writing, oldest first, each behind an
// optional short header (the game port's 4-byte length), written one at a time so that they
// leave in order. The game port and the web side keep their replies and live updates in one of
// these each; both weigh what a peer owes against their limits by bytes().
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>

namespace zb::server {

class Rueckstand {
  public:
    using Text = std::shared_ptr<const std::string>;
    using Uhr = std::chrono::steady_clock;

    // Queues `text` behind the header bytes `kopf` (at most 4).
    void stelle_an(Text text, std::span<const unsigned char> kopf = {}) {
        Eintrag e;
        e.kopf_laenge = std::min(kopf.size(), e.kopf.size());
        std::copy_n(kopf.begin(), e.kopf_laenge, e.kopf.begin());
        e.text = std::move(text);
        if (eintraege_.empty()) {
            seit_ = Uhr::now(); // the oldest text owed waits from now
        }
        bytes_ += e.groesse();
        eintraege_.push_back(std::move(e));
    }

    bool leer() const { return eintraege_.empty(); }
    bool schreibt() const { return schreibt_; }
    // Header and text of every entry not yet written, a write under way included.
    std::size_t bytes() const { return bytes_; }
    // Since when the oldest entry owed has waited, or since the peer last took one.
    Uhr::time_point seit() const { return seit_; }
    // The oldest text owed, the next to be written (or the one being written); only while the
    // queue is not empty.
    const Text& vorne() const { return eintraege_.front().text; }
    // Every text owed, oldest first, the one being written included.
    template <class F> void fuer_jeden(F f) const {
        for (const Eintrag& e : eintraege_) {
            f(e.text);
        }
    }
    // Puts `neu` in the place of the newest entry when that is `alt` and still waits (a write
    // under way reads its buffers); false when it cannot. For a text that makes the one before
    // it needless, such as a newer snapshot of the same thing.
    bool ersetze_letztes(const Text& alt, Text neu) {
        if (eintraege_.empty() || eintraege_.back().text != alt ||
            (schreibt_ && eintraege_.size() == 1)) {
            return false;
        }
        Eintrag& e = eintraege_.back();
        bytes_ = bytes_ - e.groesse() + neu->size() + e.kopf_laenge;
        e.text = std::move(neu);
        return true;
    }

    // Writes the oldest entry to `ziel` unless a write is under way. When it is done the entry
    // leaves the queue (on success) and `fertig(ec)` runs; the owner keeps itself alive through
    // `fertig` and decides whether to write the next.
    template <class Ziel, class Fertig> void schreibe(Ziel& ziel, Fertig fertig) {
        if (schreibt_ || eintraege_.empty()) {
            return;
        }
        schreibt_ = true;
        const Eintrag& e = eintraege_.front();
        std::array<boost::asio::const_buffer, 2> puffer = {
            boost::asio::buffer(e.kopf.data(), e.kopf_laenge), boost::asio::buffer(*e.text)};
        boost::asio::async_write(ziel, puffer, geschrieben(std::move(fertig)));
    }
    // The same on a WebSocket stream, each text one message, whose frame is the stream's own.
    template <class WebSocket, class Fertig> void schreibe_nachricht(WebSocket& ws, Fertig fertig) {
        if (schreibt_ || eintraege_.empty()) {
            return;
        }
        schreibt_ = true;
        ws.async_write(boost::asio::buffer(*eintraege_.front().text),
                       geschrieben(std::move(fertig)));
    }

    // Drops every entry but one being written, whose buffers the write still reads.
    void verwirf() {
        while (eintraege_.size() > (schreibt_ ? 1u : 0u)) {
            bytes_ -= eintraege_.back().groesse();
            eintraege_.pop_back();
        }
    }

  private:
    // The end of a write: the entry written leaves the queue, then the owner's `fertig` runs.
    template <class Fertig> auto geschrieben(Fertig fertig) {
        return [this, fertig = std::move(fertig)](const boost::system::error_code& ec,
                                                  std::size_t) mutable {
            schreibt_ = false;
            if (!ec && !eintraege_.empty()) {
                bytes_ -= eintraege_.front().groesse();
                eintraege_.pop_front();
                seit_ = Uhr::now(); // the peer reads: the wait starts over
            }
            fertig(ec);
        };
    }

    struct Eintrag {
        std::array<unsigned char, 4> kopf{};
        std::size_t kopf_laenge = 0;
        Text text;
        std::size_t groesse() const { return kopf_laenge + text->size(); }
    };

    std::deque<Eintrag> eintraege_;
    std::size_t bytes_ = 0;
    bool schreibt_ = false;
    Uhr::time_point seit_{};
};

} // namespace zb::server

// SPDX-License-Identifier: MIT
// The bytes one game connection has received and not handled yet, cut into frames of a 4-byte
// big-endian length and that many bytes of payload. Internal to the game server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>

namespace zb::server {

class Eingang {
  public:
    enum class Stand { Ganz, Unvollstaendig, ZuGross };

    // Room at the free end for the next read. The handled frames go first, a frame begun moves
    // to the front, and the buffer grows so that one read can take that frame whole. Once a
    // large frame is handled, it shrinks back: a connection idle after one holds no more than
    // a small buffer.
    boost::asio::mutable_buffer platz();
    void erhalten(std::size_t n) { ende_ += n; }

    // Whether a frame's header is in.
    bool kopf_da() const { return ende_ - anfang_ >= 4; }
    // Nothing received is left unhandled, not even part of a frame.
    bool leer() const { return ende_ == anfang_; }

    // Takes the next frame off the front when it is whole: `nutzlast` then holds its payload
    // until the next platz(). `laenge` is the length its header announces, which may be more
    // than MAX_NUTZLAST.
    Stand naechster(std::string_view& nutzlast, std::uint32_t& laenge);

    // After the whole frames are taken: a frame begun must be whole within `grenze` of its
    // first byte, so a peer that trickles bytes cannot hold a connection open for ever. True
    // when that deadline is new.
    bool setze_frist(bool ganzer_rahmen, std::chrono::milliseconds grenze);
    std::optional<std::chrono::steady_clock::time_point> frist() const { return frist_; }

    // Bytes the buffer holds allocated, for the tests of its size.
    std::size_t kapazitaet() const { return puffer_.capacity(); }

  private:
    // Received bytes are puffer_[0, ende_); those not handled yet start at anfang_. The buffer
    // grows to hold the frame begun, and shrinks again once it is handled.
    std::string puffer_;
    std::size_t anfang_ = 0;
    std::size_t ende_ = 0;
    std::size_t gebraucht_ = 0; // size of the frame begun at the front, once its header is in
    std::optional<std::chrono::steady_clock::time_point> frist_; // the frame begun is whole by then
};

} // namespace zb::server

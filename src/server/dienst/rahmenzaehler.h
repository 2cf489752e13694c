// SPDX-License-Identifier: MIT
// The frames of a client's WebSocket stream, followed byte by byte as they are read, beneath
// the library that takes them apart: where a message begins and where it ends on the wire, and
// how many data frames have come since the last control frame or the last message's end. The
// library finishes no read for a data frame without payload, so only here is an empty fragment
// seen at all. Only the frame headers are looked at; whether a frame is valid is the library's
// to judge, and it ends the connection over one that is not. Internal to the game server.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zb::server {

class Rahmenzaehler {
  public:
    // Follows the next `n` bytes of the stream.
    void lies(const unsigned char* daten, std::size_t n);

    // A data frame has begun a message whose last frame is not yet read whole.
    bool offen() const { return offen_; }
    // The messages begun so far: tells a message begun from the one open before it.
    std::uint64_t nachrichten() const { return nachrichten_; }
    // Data frames since the last control frame or the end of the last message.
    std::uint32_t bruchstuecke() const { return bruchstuecke_; }

  private:
    std::size_t kopf_groesse() const;
    void kopf_gelesen();
    void rahmen_gelesen();

    std::array<unsigned char, 14> kopf_{}; // the longest header: 2 + 8 of length + 4 of mask
    std::size_t im_kopf_ = 0;              // bytes of the current header read
    std::uint64_t rest_ = 0;               // payload of the current frame still to come
    bool endet_ = false;                   // the current frame is its message's last
    bool offen_ = false;
    std::uint64_t nachrichten_ = 0;
    std::uint32_t bruchstuecke_ = 0;
};

} // namespace zb::server

// SPDX-License-Identifier: MIT
// A WebSocket frame as a client sends it, byte for byte, for the tests that take the library's
// framing apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zb::test {

// One frame as a client sends it, masked: `opcode` 0 continues a message, 1 begins a text
// message, 9 is a ping; `fin` ends the message. `laenge` announces another length than the
// payload's, for a frame that is not sent whole.
inline std::string ws_rahmen(unsigned opcode, bool fin, std::string_view nutzlast,
                             std::optional<std::uint64_t> laenge = std::nullopt) {
    const std::uint64_t n = laenge.value_or(nutzlast.size());
    std::string r;
    r += static_cast<char>((fin ? 0x80 : 0) | (opcode & 0x0f));
    if (n < 126) {
        r += static_cast<char>(0x80 | n);
    } else if (n <= 0xffff) {
        r += static_cast<char>(0x80 | 126);
        r += static_cast<char>(n >> 8);
        r += static_cast<char>(n & 0xff);
    } else {
        r += static_cast<char>(0x80 | 127);
        for (int i = 7; i >= 0; --i) {
            r += static_cast<char>((n >> (8 * i)) & 0xff);
        }
    }
    const char maske[4] = {0x1b, 0x2c, 0x3d, 0x4e};
    r.append(maske, 4);
    for (std::size_t i = 0; i < nutzlast.size(); ++i) {
        r += static_cast<char>(nutzlast[i] ^ maske[i % 4]);
    }
    return r;
}

} // namespace zb::test

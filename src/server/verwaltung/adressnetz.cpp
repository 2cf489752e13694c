// SPDX-License-Identifier: MIT
#include "server/verwaltung/adressnetz.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace zb::server {

// Parses the text and prints it again, so different spellings of one address give the same key;
// IPv4 is tried first, then IPv6.
std::string netz_von(std::string_view adresse, int ipv6_praefix) {
    // inet_pton wants a terminated string; anything longer than an address is no address.
    char text[INET6_ADDRSTRLEN + 1] = {};
    if (adresse.size() >= sizeof text) {
        return std::string(adresse);
    }
    std::memcpy(text, adresse.data(), adresse.size());
    in_addr v4{};
    if (inet_pton(AF_INET, text, &v4) == 1) {
        char aus[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, &v4, aus, sizeof aus) ? aus : std::string(adresse);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, text, &v6) != 1) {
        return std::string(adresse);
    }
    // Must come before the masking: mapped addresses share their first 96 bits, so a prefix of 64
    // would put every IPv4 peer under one key.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        char aus[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, &v4, aus, sizeof aus) ? aus : std::string(adresse);
    }
    const int bits = std::clamp(ipv6_praefix, 0, 128);
    for (int i = 0; i < 16; ++i) {
        const int behalten = std::clamp(bits - 8 * i, 0, 8); // bits of this byte kept
        // With bits = 60, byte 7 keeps 60 - 56 = 4 bits: 0xff00 >> 4 is 0xff0, cut to the mask
        // 0xf0; bytes 8 to 15 get mask 0.
        v6.s6_addr[i] &= static_cast<unsigned char>(0xff00u >> behalten);
    }
    char aus[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &v6, aus, sizeof aus)) {
        return std::string(adresse);
    }
    // Prints the clamped length, so a prefix above 128 also yields the bare address.
    return bits == 128 ? std::string(aus) : std::string(aus) + "/" + std::to_string(bits);
}

} // namespace zb::server

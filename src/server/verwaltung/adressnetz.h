// SPDX-License-Identifier: MIT
// Which network an address belongs to, for every rule that counts per peer. An IPv4 address is
// one machine (or one household behind NAT); an IPv6 host is handed a whole prefix, a /64 at
// the least, and may pick a new address from it for every connection. Counting IPv6 peers by
// their prefix keeps one host from looking like 2^64 peers.
#pragma once

#include <string>
#include <string_view>

namespace zb::server {

// The prefix an IPv6 address is counted by, unless the command line says otherwise.
inline constexpr int STANDARD_IPV6_PRAEFIX = 64;

// The key of the network of `adresse` (an IP address as text): IPv4 and IPv4-mapped IPv6
// addresses stand for themselves, in plain IPv4 form; an IPv6 address becomes its first
// `ipv6_praefix` bits, written as "2001:db8::/64" (128 keeps the whole address). Text that is
// no address comes back unchanged, so it still counts as one peer of its own.
std::string netz_von(std::string_view adresse, int ipv6_praefix);

} // namespace zb::server

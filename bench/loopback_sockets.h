// SPDX-License-Identifier: MIT
// Blocking loopback sockets for the benchmark programs.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace zb::bench {

// A connection to 127.0.0.1:port; from the loopback address `von` when given, so that one
// process can play many machines.
inline int verbinde(int port, const char* von = nullptr) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    if (von) {
        sockaddr_in q{};
        q.sin_family = AF_INET;
        ::inet_pton(AF_INET, von, &q.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&q), sizeof q) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    int eins = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);
    return fd;
}

inline bool schreibe_alles(int fd, const void* daten, std::size_t n) {
    const char* p = static_cast<const char*>(daten);
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

inline bool lies_alles(int fd, void* daten, std::size_t n) {
    char* p = static_cast<char*>(daten);
    while (n > 0) {
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

// One frame: 4-byte big-endian length, then the payload.
inline std::string rahmen(const std::string& nutzlast) {
    const auto n = static_cast<std::uint32_t>(nutzlast.size());
    std::string r(4 + nutzlast.size(), '\0');
    r[0] = static_cast<char>(n >> 24);
    r[1] = static_cast<char>(n >> 16);
    r[2] = static_cast<char>(n >> 8);
    r[3] = static_cast<char>(n);
    nutzlast.copy(r.data() + 4, nutzlast.size());
    return r;
}

inline std::uint32_t laenge(const unsigned char* kopf) {
    return std::uint32_t{kopf[0]} << 24 | std::uint32_t{kopf[1]} << 16 |
           std::uint32_t{kopf[2]} << 8 | kopf[3];
}

// Reads one frame's payload; empty on failure.
inline bool lies_rahmen(int fd, std::string& nutzlast) {
    unsigned char kopf[4];
    if (!lies_alles(fd, kopf, 4)) {
        return false;
    }
    nutzlast.resize(laenge(kopf));
    return lies_alles(fd, nutzlast.data(), nutzlast.size());
}

} // namespace zb::bench

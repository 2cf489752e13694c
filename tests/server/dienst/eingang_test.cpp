// SPDX-License-Identifier: MIT
// The input buffer of a game connection: frames cut whole out of reads of any size, and the
// buffer back to its small size once a large frame is handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "server/dienst/eingang.h"
#include "server/dienst/nachricht.h"

namespace zb::server {
namespace {

// What an idle connection may hold: one read's room and a little left of a frame begun.
constexpr std::size_t KLEIN = 8 * 1024;

std::string rahmen(const std::string& nutzlast) {
    unsigned char kopf[4];
    schreibe_kopf(static_cast<std::uint32_t>(nutzlast.size()), kopf);
    return std::string(reinterpret_cast<const char*>(kopf), 4) + nutzlast;
}

// Hands `bytes` over in reads of at most `je_lesen` bytes, as the connection does: room for
// each read from platz(), then every whole frame taken off before the next read.
std::vector<std::string> empfange(Eingang& e, std::string_view bytes, std::size_t je_lesen) {
    std::vector<std::string> nutzlasten;
    while (!bytes.empty()) {
        auto platz = e.platz();
        const std::size_t n = std::min({platz.size(), je_lesen, bytes.size()});
        std::memcpy(platz.data(), bytes.data(), n);
        e.erhalten(n);
        bytes.remove_prefix(n);
        std::string_view nutzlast;
        std::uint32_t laenge = 0;
        while (e.naechster(nutzlast, laenge) == Eingang::Stand::Ganz) {
            nutzlasten.emplace_back(nutzlast);
        }
    }
    return nutzlasten;
}

struct Fall {
    const char* titel;
    std::vector<std::size_t> groessen; // of the payloads sent one after the other
    std::size_t je_lesen;
};

void PrintTo(const Fall& f, std::ostream* os) {
    *os << f.titel;
}

class EingangGroesse : public ::testing::TestWithParam<Fall> {};

// Every payload comes out as sent, and afterwards, idle, the connection holds a small buffer
// whatever it received before. Reads of 1000 bytes end the large frame inside the next one, so
// the buffer shrinks while it holds part of a frame.
TEST_P(EingangGroesse, RahmenGanzUndDanachKlein) {
    const Fall& f = GetParam();
    std::vector<std::string> gesendet;
    std::string bytes;
    for (std::size_t i = 0; i < f.groessen.size(); ++i) {
        std::string nutzlast(f.groessen[i], static_cast<char>('a' + i % 26));
        nutzlast.front() = nutzlast.back() = '#';
        bytes += rahmen(nutzlast);
        gesendet.push_back(std::move(nutzlast));
    }
    Eingang e;
    const std::vector<std::string> empfangen = empfange(e, bytes, f.je_lesen);
    ASSERT_EQ(empfangen.size(), gesendet.size());
    for (std::size_t i = 0; i < gesendet.size(); ++i) {
        EXPECT_TRUE(empfangen[i] == gesendet[i]) << "payload " << i << " differs";
    }
    EXPECT_TRUE(e.leer());
    e.platz(); // the read an idle connection waits in
    EXPECT_LE(e.kapazitaet(), KLEIN);
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, EingangGroesse,
    ::testing::Values(Fall{"gross_in_lesungen_von_1000", {MAX_NUTZLAST, 1000}, 1000},
                      Fall{"gross_in_lesungen_von_16k", {MAX_NUTZLAST, 1000}, 16 * 1024},
                      Fall{"gross_so_viel_wie_passt", {MAX_NUTZLAST, 1000}, 1 << 20},
                      Fall{"zwei_grosse", {MAX_NUTZLAST, MAX_NUTZLAST}, 3000},
                      Fall{"viele_kleine_hintereinander", std::vector<std::size_t>(500, 40),
                           1 << 20}),
    [](const auto& info) { return std::string(info.param.titel); });

} // namespace
} // namespace zb::server

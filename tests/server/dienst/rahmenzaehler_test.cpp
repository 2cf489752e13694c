// SPDX-License-Identifier: MIT
// The frames of a WebSocket stream followed under the library: where a message begins and ends,
// and the data frames counted since the last control frame or message's end, whichever way the
// reads cut the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "server/dienst/rahmenzaehler.h"
#include "ws_rahmen.h"

namespace zb::test {
namespace {

constexpr unsigned WEITER = 0, TEXT = 1, PING = 9;

TEST(Rahmenzaehler, FolgtDenRahmenWieAuchDieLesevorgaengeSchneiden) {
    struct Fall {
        const char* was;
        std::string bytes;
        bool offen;
        std::uint64_t nachrichten;
        std::uint32_t bruchstuecke;
    };
    const std::string leer = ws_rahmen(WEITER, false, "");
    const std::string ping = ws_rahmen(PING, true, "ping");
    const Fall faelle[] = {
        {"a whole message", ws_rahmen(TEXT, true, "hallo"), false, 1, 0},
        {"pings alone", ping + ping + ping, false, 0, 0},
        {"an empty first fragment", ws_rahmen(TEXT, false, ""), true, 1, 1},
        {"empty fragments", ws_rahmen(TEXT, false, "") + leer + leer + leer, true, 1, 4},
        {"a ping between fragments", ws_rahmen(TEXT, false, "a") + leer + ping + leer, true, 1, 1},
        {"the last fragment ends it",
         ws_rahmen(TEXT, false, "a") + ping + ws_rahmen(WEITER, true, "b"), false, 1, 0},
        {"a header, its payload to come", ws_rahmen(TEXT, true, "", 100), true, 1, 1},
        {"a 16-bit length, then the next begun",
         ws_rahmen(TEXT, true, std::string(300, 'x')) + ws_rahmen(TEXT, false, ""), true, 2, 1},
        {"a 64-bit length", ws_rahmen(TEXT, true, std::string(70000, 'x')), false, 1, 0},
        {"a 64-bit length, one byte short", ws_rahmen(TEXT, true, std::string(69999, 'x'), 70000),
         true, 1, 1},
        {"two messages, a ping between",
         ws_rahmen(TEXT, true, "{}") + ping + ws_rahmen(TEXT, true, "[]"), false, 2, 0},
    };
    for (const Fall& f : faelle) {
        // Read whole, a byte at a time, and in pieces that cut headers anywhere.
        for (std::size_t stueck : {f.bytes.size(), std::size_t{1}, std::size_t{7}}) {
            server::Rahmenzaehler z;
            const auto* p = reinterpret_cast<const unsigned char*>(f.bytes.data());
            for (std::size_t i = 0; i < f.bytes.size(); i += stueck) {
                z.lies(p + i, std::min(stueck, f.bytes.size() - i));
            }
            EXPECT_EQ(z.offen(), f.offen) << f.was << ", pieces of " << stueck;
            EXPECT_EQ(z.nachrichten(), f.nachrichten) << f.was << ", pieces of " << stueck;
            EXPECT_EQ(z.bruchstuecke(), f.bruchstuecke) << f.was << ", pieces of " << stueck;
        }
    }
}

} // namespace
} // namespace zb::test

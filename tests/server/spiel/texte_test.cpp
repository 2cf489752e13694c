// SPDX-License-Identifier: MIT
// How the log quotes a name: its end must be found whatever the name holds.
#include <gtest/gtest.h>

#include "server/spiel/texte.h"

namespace zb::server {
namespace {

TEST(Zitiert, QuoteUndBackslashStehenHinterEinemBackslash) {
    struct Fall {
        std::string_view text;
        std::string_view zitiert;
    };
    for (const Fall& f : {
             Fall{"Anna", R"("Anna")"},
             Fall{"", R"("")"},
             Fall{R"(Anna "die Schnelle")", R"("Anna \"die Schnelle\"")"},
             Fall{R"(C:\Spiele\)", R"("C:\\Spiele\\")"},
             // A backslash right before a quote: each is escaped on its own.
             Fall{R"(x\" (ROT), "y)", R"("x\\\" (ROT), \"y")"},
             Fall{"B\xC3\xA4r", "\"B\xC3\xA4r\""},
         }) {
        EXPECT_EQ(zitiert(f.text), f.zitiert) << f.text;
    }
}

} // namespace
} // namespace zb::server

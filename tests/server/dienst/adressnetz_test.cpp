// SPDX-License-Identifier: MIT
// Peers counted by network: the key of an address, and the limits over real IPv6 sockets from
// many addresses of one /64.
#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "loopback.h"
#include "server/verwaltung/adressnetz.h"
#include "support/x_sitzung.h"

namespace zb::test {
namespace {

TEST(Adressnetz, SchluesselEinerAdresse) {
    struct Fall {
        const char* adresse;
        int praefix;
        const char* netz;
    };
    for (const Fall& f : {
             Fall{"192.0.2.17", 64, "192.0.2.17"},
             Fall{"::ffff:192.0.2.17", 64, "192.0.2.17"}, // IPv4 through an IPv6 listener
             Fall{"2001:db8:1:2:3:4:5:6", 64, "2001:db8:1:2::/64"},
             Fall{"2001:db8:1:2:ffff::1", 64, "2001:db8:1:2::/64"},
             Fall{"2001:db8:1:2:3:4:5:6", 128, "2001:db8:1:2:3:4:5:6"},
             Fall{"2001:db8:1:2ff::1", 56, "2001:db8:1:200::/56"},
             Fall{"2001:db8:1:2ff::1", 60, "2001:db8:1:2f0::/60"},
             Fall{"::1", 64, "::/64"},
             Fall{"kein Host", 64, "kein Host"}, // no address: counts as itself
             Fall{"", 64, ""},
         }) {
        EXPECT_EQ(server::netz_von(f.adresse, f.praefix), f.netz) << f.adresse << "/" << f.praefix;
    }
}

// Makes this test process a network of its own in which 2001:db8::/48 is local, so a client may
// connect from any address in it. Empty on success, else what is missing.
std::string eigenes_ipv6_netz() {
    if (std::string fehlt = fehlende_werkzeuge({{"ip", "iproute2"}, {"sysctl", "procps"}});
        !fehlt.empty()) {
        return fehlt;
    }
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("cannot make a private network namespace (needs root): ") +
               std::strerror(errno);
    }
    const int rc = std::system("ip link set lo up && ip -6 addr add 2001:db8::1/64 dev lo nodad && "
                               "ip -6 route add local 2001:db8::/48 dev lo && "
                               "sysctl -qw net.ipv6.ip_nonlocal_bind=1");
    return rc == 0 ? std::string() : "setting up 2001:db8::/48 on lo failed";
}

// With two connections allowed per address, three addresses of one /64 get two between them,
// while a neighbouring /64 is another peer; counting whole addresses lets all three in.
TEST(AdressnetzIpv6, VieleAdressenEinesNetzesSindEinPeer) {
    if (std::string fehler = eigenes_ipv6_netz(); !fehler.empty()) {
        ZB_WERKZEUG_FEHLT(fehler);
    }
    struct Fall {
        int praefix;
        int angenommen; // of the three from 2001:db8::/64
    };
    for (const Fall& f : {Fall{64, 2}, Fall{128, 3}}) {
        auto e = LaufenderServer::schnell();
        e.max_pro_adresse = 2;
        e.vorgaben.ipv6_praefix = f.praefix;
        LaufenderServer s(e, "::");
        ASSERT_NE(s.port(), 0);
        std::vector<std::unique_ptr<Klient>> offen;
        int angenommen = 0;
        for (const char* von : {"2001:db8::a", "2001:db8::b:c", "2001:db8::ffff:1"}) {
            offen.push_back(std::make_unique<Klient>(s.port(), von));
            ASSERT_TRUE(offen.back()->ok()) << von;
            angenommen += offen.back()->tritt_bei("X").contains("state") ? 1 : 0;
        }
        EXPECT_EQ(angenommen, f.angenommen) << "/" << f.praefix;
        Klient nachbar(s.port(), "2001:db8:0:1::a");
        EXPECT_TRUE(nachbar.tritt_bei("Y").contains("state")) << "/" << f.praefix;
    }
}

// Games left waiting are capped per network: starting a game and leaving it, again and again
// from new addresses of one /64, leaves no more than the cap waiting.
TEST(AdressnetzIpv6, WartendeSpieleJeNetz) {
    if (std::string fehler = eigenes_ipv6_netz(); !fehler.empty()) {
        ZB_WERKZEUG_FEHLT(fehler);
    }
    auto e = LaufenderServer::schnell();
    e.log_zeilen_pro_netz = 1000; // every line is wanted here
    LaufenderServer s(e, "::");
    const int runden = static_cast<int>(server::MAX_WARTENDE_PRO_ADRESSE) + 4;
    for (int i = 1; i <= runden; ++i) {
        const std::string von = "2001:db8::" + std::to_string(i);
        Klient k(s.port(), von.c_str());
        ASSERT_TRUE(k.tritt_bei("Anna " + std::to_string(i)).contains("state")) << i;
        ASSERT_EQ(k.frage(R"({"typ": "START_GAME"})").value("spiel_gestartet", false), true) << i;
    }
    EXPECT_TRUE(s.warte_auf_log("games waiting for players from 2001:db8::/64", 4));
    EXPECT_TRUE(s.warte_auf_log("paused", static_cast<std::size_t>(runden)));
    EXPECT_EQ(s.log_mit("games waiting for players from 2001:db8::/64"), 4u);
}

} // namespace
} // namespace zb::test

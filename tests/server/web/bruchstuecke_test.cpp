// SPDX-License-Identifier: MIT
// A WebSocket message sent in pieces: a message begun must come whole within the frame deadline
// from its first frame, even an empty one, in no more pieces than a few thousand and no more
// than a message's bytes; pings between the pieces take nothing from a message that comes whole.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "web_helfer.h"
#include "ws_klient.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned WEITER = 0, TEXT = 1, PING = 9;

std::string oft(const std::string& rahmen, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += rahmen;
    }
    return s;
}

// The game connections refused, by reason, as /metrics counts them.
std::map<std::string, long> abweisungen(LaufenderWeb& web) {
    const std::string kopf = "zwirbelbahn_game_refusals_total{reason=\"";
    std::map<std::string, long> zahlen;
    std::istringstream metriken(antwort(web.http_port(), get("/metrics")));
    for (std::string zeile; std::getline(metriken, zeile);) {
        const auto ende = zeile.find("\"} ");
        if (zeile.starts_with(kopf) && ende != std::string::npos) {
            zahlen[zeile.substr(kopf.size(), ende - kopf.size())] =
                std::stol(zeile.substr(ende + 3));
        }
    }
    return zahlen;
}

long summe(const std::map<std::string, long>& zahlen) {
    long s = 0;
    for (const auto& [grund, n] : zahlen) {
        s += n;
    }
    return s;
}

// Each is a message that never ends, and each connection goes for its own reason long before
// the silence limit could end it. An empty fragment is the smallest a peer can send, and the
// library finishes no read for it: only what is counted under the library sees it.
TEST(WsBruchstuecke, EineNachrichtDieNichtEndetGeht) {
    struct Fall {
        const char* was;
        std::chrono::milliseconds frist;
        std::string bytes;
        const char* grund;
    };
    const std::string leer_weiter = ws_rahmen(WEITER, false, "");
    const std::string ping = ws_rahmen(PING, true, "da?");
    const std::string tausend = ws_rahmen(WEITER, false, std::string(1000, 'x'));
    const Fall faelle[] = {
        // Begun empty and continued empty, as fast as the socket takes it: over the count.
        {"empty fragments", 60s, ws_rahmen(TEXT, false, "") + oft(leer_weiter, 6000),
         "bruchstuecke"},
        // Pings keep the count low; the deadline from the first, empty frame still holds.
        {"empty fragments between pings", 300ms,
         ws_rahmen(TEXT, false, "") + oft(oft(leer_weiter, 100) + ping, 60), "rahmenfrist"},
        // A last frame announced and never sent: its header begins the message.
        {"a header alone", 300ms, ws_rahmen(TEXT, true, "", 100), "rahmenfrist"},
        // More than a message's bytes in fragments, pings between them.
        {"over 64 KiB in fragments", 60s, ws_rahmen(TEXT, false, "") + oft(tausend + ping, 70),
         "rahmen_zu_gross"},
    };
    for (const Fall& f : faelle) {
        server::Einstellungen e = LaufenderServer::schnell();
        e.stille = 60s;
        e.rahmen_frist = f.frist;
        LaufenderWeb web({}, e);
        WsKlient k(web.http_port());
        ASSERT_TRUE(k.ok()) << f.was;
        k.sende_roh(f.bytes); // may fail once the server has gone
        EXPECT_TRUE(k.schluss(5000).has_value()) << f.was;
        const auto zahlen = abweisungen(web);
        EXPECT_EQ(zahlen.count(f.grund) ? zahlen.at(f.grund) : 0, 1) << f.was;
        EXPECT_EQ(summe(zahlen), 1) << f.was;
    }
}

// A join and a poll, each in thousands of one-byte fragments, the join's without a ping
// between them and the poll's first ping after so many that both together are more than a
// message may have: both are answered, nothing is refused. Before them, more pings than a
// message may have fragments, as a page that listens long sends them.
TEST(WsBruchstuecke, StueckweiseNachrichtenUndPingsKommenAn) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.stille = 60s;
    LaufenderWeb web({}, e);
    WsKlient k(web.http_port());
    ASSERT_TRUE(k.ok());
    const std::string ping = ws_rahmen(PING, true, "");
    auto in_stuecken = [&](std::string text, std::size_t ping_alle) {
        text.insert(text.size() - 1, std::string(3000, ' ')); // JSON allows the blanks
        std::string s = ws_rahmen(TEXT, false, text.substr(0, 1));
        for (std::size_t i = 1; i < text.size(); ++i) {
            s += ws_rahmen(WEITER, i + 1 == text.size(), text.substr(i, 1));
            if (ping_alle > 0 && i % ping_alle == 0) {
                s += ping;
            }
        }
        return s;
    };
    ASSERT_TRUE(k.sende_roh(oft(ping, 6000) + in_stuecken(R"({"name": "Frieda"})", 0)));
    auto beitritt = k.lies();
    ASSERT_TRUE(beitritt.has_value());
    EXPECT_EQ((*beitritt)["meine_farbe"], "GELB");
    ASSERT_TRUE(k.sende_roh(in_stuecken(R"({"typ": "GET_STATE"})", 1500)));
    auto zustand = k.lies();
    ASSERT_TRUE(zustand.has_value());
    EXPECT_EQ((*zustand)["spieler_namen"]["GELB"], "Frieda");
    EXPECT_EQ(summe(abweisungen(web)), 0);
}

} // namespace
} // namespace zb::test

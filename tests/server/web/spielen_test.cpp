// SPDX-License-Identifier: MIT
// Players over the web side's WebSocket: the same game, the same messages and the same limits
// as on the game port, and only for pages of this site.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/dienst/loopback.h"
#include "web_helfer.h"
#include "ws_klient.h"

namespace zb::test {
namespace {

using Json = nlohmann::json;

// A browser player and a desktop player share one lobby, in the order they came; each sees
// the other's start, roll and chat, and both are answered the same record, byte for byte.
TEST(WebSocket, BrowserUndDesktopSpielerAmSelbenTisch) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.vorgaben.bot_pause_ms = 3600000; // no bot acts in between
    LaufenderWeb web({}, e);
    WsKlient browser(web.http_port());
    ASSERT_TRUE(browser.ok());
    EXPECT_EQ(browser.status(), 101u);
    Json b = browser.tritt_bei("Wanda");
    EXPECT_EQ(b["meine_farbe"], "GELB");
    EXPECT_EQ(b["spieler_idx"], 0);

    Klient desktop(web.spiel_port(), "127.0.0.2");
    Json d = desktop.tritt_bei("Tom");
    EXPECT_EQ(d["meine_farbe"], "GRUEN");
    EXPECT_EQ(d["state"]["spieler_namen"]["GELB"], "Wanda");
    EXPECT_FALSE(d["state"]["ist_bot"]["GELB"].get<bool>());

    // Seat 1 starts, the free seats get bots, and the desktop sees it at its next poll.
    Json start = browser.frage(R"({"typ": "START_GAME"})");
    EXPECT_TRUE(start["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(desktop.frage(R"({"typ": "GET_STATE"})")["spiel_gestartet"].get<bool>());
    EXPECT_TRUE(start["ist_bot"]["ROT"].get<bool>());

    // The browser rolls (no reply, as on the game port), and the desktop sees the roll.
    // With all pieces in the yard it has three tries; the die starts at 1.
    Json nach_wurf = Json::object();
    for (int i = 0; i < 3 && nach_wurf.value("wuerfel_wert", 1) == 1; ++i) {
        ASSERT_TRUE(browser.sende(R"({"typ": "WUERFELN"})"));
        nach_wurf = browser.frage(R"({"typ": "GET_STATE"})");
    }
    EXPECT_NE(nach_wurf["wuerfel_wert"], 1);
    Json chat = desktop.frage(R"({"typ": "CHAT", "text": "Hallo Wanda"})");
    EXPECT_EQ(chat["wuerfel_wert"], nach_wurf["wuerfel_wert"]);
    EXPECT_EQ(chat["chat_nachrichten"].back(), "Tom: Hallo Wanda");
    const Json zustand = browser.frage(R"({"typ": "GET_STATE"})");
    EXPECT_EQ(zustand["chat_nachrichten"].back(), "Tom: Hallo Wanda");
    EXPECT_EQ(zustand, desktop.frage(R"({"typ": "GET_STATE"})"));
    auto roh_browser = (browser.sende(R"({"typ": "GET_STATE"})"), browser.lies_text());
    desktop.sende(R"({"typ": "GET_STATE"})");
    auto roh_desktop = desktop.lies();
    ASSERT_TRUE(roh_browser && roh_desktop);
    EXPECT_EQ(Json::parse(*roh_browser).dump(), roh_desktop->dump());
}

// The upgrade only for a page of this host: a foreign page, a missing Origin and one that
// merely begins like this host's are refused before any game sees them.
TEST(WebSocket, NurSeitenDiesesHostsDuerfenSpielen) {
    LaufenderWeb web;
    const std::string hier = "127.0.0.1:" + std::to_string(web.http_port());
    struct Fall {
        std::string ursprung;
        unsigned status;
    };
    for (const Fall& f :
         {Fall{"http://" + hier, 101}, Fall{"https://" + hier, 101}, Fall{"HTTP://" + hier, 403},
          Fall{"http://evil.example", 403}, Fall{"http://" + hier + ".evil.example", 403},
          Fall{"http://127.0.0.1", 403}, Fall{"null", 403}}) {
        WsKlient k(web.http_port(), nullptr, f.ursprung);
        EXPECT_EQ(k.status(), f.status) << f.ursprung;
        EXPECT_EQ(k.ok(), f.status == 101) << f.ursprung;
    }
    // Without an Origin at all, and without the upgrade.
    auto ohne = antwort(web.http_port(), "GET /spielen/ws HTTP/1.1\r\nHost: " + hier +
                                             "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                             "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                                             "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(status_zeile(ohne), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(status_zeile(antwort(web.http_port(), get("/spielen/ws"))),
              "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(web.abgewiesen(web::Abweisung::Ursprung), 6u);
    EXPECT_EQ(web.abgewiesen(web::Abweisung::KeinUpgrade), 1u);
}

// One network's connections are counted together, whichever way they came.
TEST(WebSocket, VerbindungenEinesNetzesZaehlenZusammen) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.max_pro_adresse = 2;
    LaufenderWeb web({}, e);
    Klient tcp(web.spiel_port(), "127.0.0.7");
    WsKlient erster(web.http_port(), "127.0.0.7");
    ASSERT_TRUE(erster.ok());
    EXPECT_EQ(erster.tritt_bei("Erste")["meine_farbe"], "GELB");

    WsKlient zu_viel(web.http_port(), "127.0.0.7");
    EXPECT_EQ(zu_viel.status(), 429u);
    Klient auch_zu_viel(web.spiel_port(), "127.0.0.7");
    EXPECT_TRUE(auch_zu_viel.wird_geschlossen());
    WsKlient anderes_netz(web.http_port(), "127.0.1.7");
    EXPECT_TRUE(anderes_netz.ok());

    // Once one goes, there is room again.
    erster.reisse_ab();
    for (int i = 0; i < 100; ++i) {
        WsKlient wieder(web.http_port(), "127.0.0.7");
        if (wieder.ok()) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no room after a connection of the network went";
}

// What the game port refuses ends a WebSocket too, and the close says why.
TEST(WebSocket, FalscheNachrichtenBeendenDieVerbindungMitGrund) {
    LaufenderWeb web;
    struct Fall {
        const char* was;
        std::string nachricht;
        bool als_text;
        int code;
    };
    for (const Fall& f : {
             Fall{"not JSON", "{nicht json", true, 1008},
             Fall{"no name first", R"({"typ": "GET_STATE"})", true, 1008},
             Fall{"binary", R"({"name": "Bina"})", false, 1003},
             Fall{"over the limit", std::string(64 * 1024 + 1, ' '), true, 1009},
         }) {
        WsKlient k(web.http_port());
        ASSERT_TRUE(k.ok()) << f.was;
        k.sende(f.nachricht, f.als_text);
        EXPECT_EQ(k.schluss(), f.code) << f.was;
    }
    // The server goes on serving.
    WsKlient danach(web.http_port());
    EXPECT_EQ(danach.tritt_bei("Danach")["meine_farbe"], "GELB");
}

// A message begun must be whole within the frame deadline, as a frame of the game port.
TEST(WebSocket, EineAngefangeneNachrichtHatEineFrist) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.rahmen_frist = std::chrono::milliseconds(300);
    LaufenderWeb web({}, e);
    WsKlient k(web.http_port());
    ASSERT_TRUE(k.ok());
    ASSERT_TRUE(k.sende_anfang(R"({"name": )"));
    const auto anfang = std::chrono::steady_clock::now();
    EXPECT_TRUE(k.schluss(5000).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - anfang, std::chrono::milliseconds(250));
}

// A player that says nothing goes after the silence limit, and one that asks without reading
// its replies goes once it owes more than a connection may, as on the game port.
TEST(WebSocket, WerSchweigtOderNichtLiestGeht) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.stille = std::chrono::milliseconds(300);
    e.max_ausgang_bytes = 8 * 1024;
    e.sende_puffer = 4096;
    LaufenderWeb web({}, e);

    WsKlient still(web.http_port());
    ASSERT_TRUE(still.ok());
    const auto anfang = std::chrono::steady_clock::now();
    EXPECT_TRUE(still.schluss(5000).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - anfang, std::chrono::milliseconds(250));

    WsKlient liest_nicht(web.http_port(), nullptr, "", 4096);
    ASSERT_TRUE(liest_nicht.ok());
    ASSERT_TRUE(liest_nicht.sende(R"({"name": "Mallory"})"));
    for (int i = 0; i < 300; ++i) {
        if (!liest_nicht.sende(R"({"typ": "GET_STATE"})")) {
            break; // already gone
        }
    }
    // Whatever was written before the drop can still be read; then the connection ends.
    EXPECT_TRUE(liest_nicht.schluss(5000).has_value());
    WsKlient danach(web.http_port());
    EXPECT_EQ(danach.tritt_bei("Danach")["meine_farbe"], "GELB"); // Mallory's seat is free
    // Each for its own reason, as the metrics count them.
    const std::string metriken = antwort(web.http_port(), get("/metrics"));
    EXPECT_NE(metriken.find(R"(zwirbelbahn_game_refusals_total{reason="stille"} 1)"),
              std::string::npos);
    EXPECT_NE(metriken.find(R"(zwirbelbahn_game_refusals_total{reason="rueckstand"} 1)"),
              std::string::npos);
}

// A browser that lost its network comes back under its name to its own seat.
TEST(WebSocket, EinAbgerissenerSpielerKommtAufSeinenPlatzZurueck) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.vorgaben.bot_pause_ms = 3600000;
    LaufenderWeb web({}, e);
    Klient gast(web.spiel_port(), "127.0.0.3");
    gast.tritt_bei("Gast");
    WsKlient browser(web.http_port(), "127.0.0.4");
    EXPECT_EQ(browser.tritt_bei("Rita")["meine_farbe"], "GRUEN");
    gast.frage(R"({"typ": "START_GAME"})");
    browser.reisse_ab();
    // A bot keeps her seat warm once the server has seen her go.
    bool vertreten = false;
    for (int i = 0; i < 200 && !vertreten; ++i) {
        vertreten = gast.frage(R"({"typ": "GET_STATE"})")["ist_bot"]["GRUEN"].get<bool>();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(vertreten);

    WsKlient wieder(web.http_port(), "127.0.0.4");
    Json j = wieder.tritt_bei("Rita");
    EXPECT_EQ(j["meine_farbe"], "GRUEN");
    EXPECT_TRUE(j["state"]["spiel_gestartet"].get<bool>());
    EXPECT_FALSE(j["state"]["ist_bot"]["GRUEN"].get<bool>());
}

} // namespace
} // namespace zb::test

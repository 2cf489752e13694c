// SPDX-License-Identifier: MIT
// A browser that comes back: the seat's token from its join reply takes the seat back at once,
// even while the server still holds the old connection, which the browser lost without a word
// (a network change). A token that is not the seat's takes nothing.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/dienst/loopback.h"
#include "support/x_sitzung.h"
#include "web_helfer.h"
#include "ws_klient.h"

namespace zb::test {
namespace {

using Json = nlohmann::json;

// The server's log lines, taken in on the server's thread and read on the test's.
class Mitschrift {
  public:
    std::function<void(const std::string&)> ausgabe() {
        return [this](const std::string& zeile) {
            std::lock_guard<std::mutex> lock(mutex_);
            zeilen_.push_back(zeile);
        };
    }
    std::vector<std::string> zeilen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return zeilen_;
    }
    std::size_t mit(const std::string& teil) const {
        std::size_t n = 0;
        for (const std::string& z : zeilen()) {
            n += z.find(teil) != std::string::npos;
        }
        return n;
    }
    bool warte_auf(const std::string& teil) const {
        for (int i = 0; i < 300 && mit(teil) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return mit(teil) > 0;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> zeilen_;
};

server::Einstellungen ohne_bots(Mitschrift& log) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.vorgaben.bot_pause_ms = 3600000; // no bot acts in between
    e.log_ausgabe = log.ausgabe();
    return e;
}

std::string beitritt(const std::string& name, const std::string& marke) {
    return Json{{"name", name}, {"token", marke}}.dump();
}

bool hat(const Json& zeilen, const std::string& teil) {
    for (const Json& z : zeilen) {
        if (z.is_string() && z.get<std::string>().find(teil) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Rita plays from a browser; her network changes, and the server never hears the old
// connection close. Her page comes back from the new network with the token and is at once in
// her seat of her game, with nobody told she had gone; the old connection is closed for her. A
// drop the server does see leaves the seat to a bot, and the token brings her back from yet
// another network. The token is in no log line and nowhere in the state file.
TEST(Sitzmarke, DerBrowserKommtSofortAufSeinenPlatzZurueck) {
    Mitschrift log;
    server::Einstellungen e = ohne_bots(log);
    const std::string ordner = frischer_ordner("sitzmarke");
    e.zustand_datei = ordner + "/zustand.sqlite3";
    std::string marke;
    {
        LaufenderWeb web({}, e);
        Klient gast(web.spiel_port(), "127.0.0.3");
        const Json g = gast.tritt_bei("Gast");
        EXPECT_FALSE(g.contains("token")); // the game port's reply is as it always was
        WsKlient alt(web.http_port(), "127.0.0.4");
        const Json j = alt.tritt_bei("Rita");
        ASSERT_EQ(j["meine_farbe"], "GRUEN");
        ASSERT_TRUE(j.contains("token") && j["token"].is_string()) << j.dump();
        marke = j["token"];
        EXPECT_TRUE(std::regex_match(marke, std::regex("[0-9a-f]{32}"))) << marke;
        gast.frage(R"({"typ": "START_GAME"})");

        WsKlient neu(web.http_port(), "127.0.1.4");
        const Json k = neu.frage(beitritt("Rita", marke));
        EXPECT_EQ(k["meine_farbe"], "GRUEN");
        EXPECT_EQ(k["token"], marke);
        EXPECT_TRUE(k["state"]["spiel_gestartet"].get<bool>());
        EXPECT_EQ(k["state"]["spieler_namen"]["GELB"], "Gast");
        EXPECT_EQ(alt.schluss(), 4000); // the old connection goes, saying why
        const Json r = gast.frage(R"({"typ": "GET_STATE"})");
        EXPECT_FALSE(r["ist_bot"]["GRUEN"].get<bool>());
        EXPECT_FALSE(hat(r["chat_nachrichten"], "Rita")) << r["chat_nachrichten"].dump();
        EXPECT_EQ(log.mit("leave"), 0u);
        EXPECT_EQ(log.mit("rejoin \"Rita\" seat 1 GRUEN with its token"), 1u);
        const std::string protokoll = antwort(web.http_port(), get("/api/spiel/1/protokoll"));
        EXPECT_EQ(protokoll.find("\"abgang\""), std::string::npos) << protokoll;
        EXPECT_EQ(neu.frage(R"({"typ": "GET_STATE"})")["ist_bot"]["GRUEN"], false);

        neu.reisse_ab();
        ASSERT_TRUE(log.warte_auf("leave \"Rita\""));
        WsKlient wieder(web.http_port(), "127.0.2.4");
        const Json w = wieder.frage(beitritt("Rita", marke));
        EXPECT_EQ(w["meine_farbe"], "GRUEN");
        EXPECT_FALSE(w["state"]["ist_bot"]["GRUEN"].get<bool>());
        EXPECT_TRUE(hat(w["state"]["chat_nachrichten"], "Rita (GRUEN) ist zur"));
    }
    for (const std::string& zeile : log.zeilen()) {
        EXPECT_EQ(zeile.find(marke), std::string::npos) << zeile;
    }
    ASSERT_NE(lies_datei(e.zustand_datei).find("Rita"), std::string::npos); // the game is on file
    for (const auto& datei : std::filesystem::directory_iterator(ordner)) {
        EXPECT_EQ(lies_datei(datei.path().string()).find(marke), std::string::npos) << datei.path();
    }
    std::filesystem::remove_all(ordner);
}

// Rita holds her lobby seat; a join that shows anything but her seat's token under her name
// joins as without one: the next free seat, a token of its own, and Rita keeps hers. A stale
// token is that of her earlier seat, given up and taken anew since.
TEST(Sitzmarke, EineFremdeMarkeNimmtNichts) {
    struct Fall {
        const char* was;
        std::string name;
        std::function<std::string(const std::string& marke, const std::string& alte)> zeige;
    };
    const std::vector<Fall> faelle = {
        {"another token", "Rita",
         [](const std::string& m, const std::string&) {
             return m.substr(0, 31) + (m.back() == '0' ? "1" : "0");
         }},
        {"in capitals", "Rita",
         [](const std::string& m, const std::string&) {
             std::string g = m;
             for (char& c : g) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
             return g == m ? "F" + m.substr(1) : g;
         }},
        {"cut short", "Rita",
         [](const std::string& m, const std::string&) { return m.substr(0, 16); }},
        {"longer", "Rita", [](const std::string& m, const std::string&) { return m + "0"; }},
        {"empty", "Rita", [](const std::string&, const std::string&) { return std::string(); }},
        {"another name", "Rosa", [](const std::string& m, const std::string&) { return m; }},
        {"stale", "Rita", [](const std::string&, const std::string& alte) { return alte; }},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        Mitschrift log;
        LaufenderWeb web({}, ohne_bots(log));
        std::string alte;
        {
            WsKlient frueher(web.http_port(), "127.0.0.4");
            alte = frueher.tritt_bei("Rita").value("token", "");
        }
        ASSERT_TRUE(log.warte_auf("leave \"Rita\""));
        WsKlient rita(web.http_port(), "127.0.0.4");
        const Json j = rita.tritt_bei("Rita");
        ASSERT_EQ(j["meine_farbe"], "GELB");
        const std::string marke = j.value("token", "");
        ASSERT_FALSE(marke.empty());
        ASSERT_NE(marke, alte);

        WsKlient fremd(web.http_port(), "127.0.0.5");
        const Json k = fremd.frage(beitritt(f.name, f.zeige(marke, alte)));
        EXPECT_EQ(k["meine_farbe"], "GRUEN") << k.dump();
        EXPECT_NE(k.value("token", ""), marke);
        const Json r = rita.frage(R"({"typ": "GET_STATE"})");
        EXPECT_EQ(r["spieler_namen"]["GELB"], "Rita");
        EXPECT_FALSE(r["ist_bot"]["GELB"].get<bool>());
        EXPECT_EQ(log.mit("taking over"), 0u);
    }
}

} // namespace
} // namespace zb::test

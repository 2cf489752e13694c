// SPDX-License-Identifier: MIT
// The real client in an X window against a peer on port 5555 that answers its polls with
// broken frames and records outside the protocol, between good records. The client has to keep
// running, keep polling, and draw the next good record, in the lobby and in the game.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "brett_sicht.h"
#include "fenster_treiber.h"
#include "net/record.h"
#include "sitzung.h"
#include "support/scripted_peer.h"

namespace zb::e2e {
namespace {

using namespace std::chrono_literals;
using test::frame;

// A JSON list nested `tiefe` levels deep.
std::string verschachtelt(int tiefe) {
    return std::string(tiefe, '[') + std::string(tiefe, ']');
}

// Broken frames and bad values that the client must shrug off, on any screen.
std::vector<std::string> kaputte_frames() {
    return {
        frame(""), // zero-length payload
        frame("{}"),
        frame("null"),
        frame("[]"), // empty replies
        frame("0"),
        frame("false"),
        frame("\"\""),                              //
        frame("{\"spiel_gestartet\": fal"),         // cut-off JSON
        frame("not json at all"),                   //
        frame("{\"spieler_namen\": \"\xff\xfe\"}"), // invalid UTF-8
        frame("{\"a\": \"\xc3\"}"),                 // truncated UTF-8 sequence
        frame("[1, 2, 3]"),
        frame("42"),
        frame("\"text\""),                                   // not objects
        frame("{\"x\": " + verschachtelt(5000) + "}"),       // deep nesting
        frame("{\"spiel_gestartet\": false, \"n\": 1e999}"), // number out of range
    };
}

// Lobby records outside the protocol: wrong types, unknown colours, missing keys.
std::vector<std::string> kaputte_lobby_records() {
    return {
        frame(R"({"spiel_gestartet": false, "spieler_namen": ["GELB", "GRUEN"]})"),
        frame(
            R"({"spiel_gestartet": false, "spieler_namen": {"GELB": 5, "ROT": null}, "ist_bot": 7})"),
        frame(
            R"({"spiel_gestartet": false, "spieler_namen": {"LILA": "x"}, "ist_bot": {"LILA": "y"}})"),
        frame(R"({"spiel_gestartet": false, "spieler_namen": {"GELB": "Anna"}})"),
        frame(R"({"spieler_namen": {}, "ist_bot": {}})"),
        frame(R"({"spiel_gestartet": null, "aktueller_spieler_idx": "x", "wuerfel_wert": []})"),
    };
}

// Game records outside the protocol, each a variation of a good one.
std::vector<std::string> kaputte_spiel_records(const Json& gut) {
    std::vector<Json> r;
    auto mit = [&](const char* key, Json wert) {
        Json x = gut;
        x[key] = std::move(wert);
        r.push_back(std::move(x));
    };
    auto figur = [&](int i, const char* key, Json wert) {
        Json x = gut;
        x["figuren"][i][key] = std::move(wert);
        r.push_back(std::move(x));
    };
    Json kurz = gut;
    kurz["figuren"] = Json::array({gut["figuren"][0], gut["figuren"][1]});
    r.push_back(kurz);
    mit("figuren", 5);
    mit("figuren", Json::array());
    mit("figuren", Json::array({1, "a", nullptr}));
    figur(0, "raster_pos", Json::array({99, -5}));
    figur(1, "raster_pos", Json::array({2147483647, -2147483647}));
    figur(2, "raster_pos", "a");
    figur(3, "raster_pos", Json::array());
    figur(4, "raster_pos", Json::array({1}));
    figur(5, "raster_pos", Json::array({1.5, "x"}));
    figur(6, "spieler", "LILA");
    figur(7, "spieler", 3);
    Json ohne = gut;
    ohne["figuren"][8].erase("raster_pos");
    r.push_back(ohne);
    mit("aktueller_spieler_idx", 99);
    mit("aktueller_spieler_idx", -1);
    mit("aktueller_spieler_idx", "GRUEN");
    mit("aktueller_spieler_idx", 18446744073709551615ull);
    mit("wuerfel_wert", "sechs");
    mit("wuerfel_wert", 7);
    mit("wuerfel_wert", 3.5);
    mit("chat_nachrichten", Json::array({1, nullptr, Json::object(), std::string(500, 'x')}));
    mit("chat_nachrichten", Json::object({{"a", "b"}}));
    Json ende = gut;
    ende["spiel_beendet"] = true;
    ende["platzierungen"] = Json::array(
        {Json{{"platz", 9}, {"farbe", 3}, {"name", nullptr}}, Json{{"platz", "x"}}, 5,
         Json{{"platz", 0}}, Json{{"platz", -2147483648ll}, {"farbe", "LILA"}, {"name", "Zoe"}}});
    r.push_back(ende);
    mit("platzierungen", "nein");
    Json nur = Json::object({{"spiel_gestartet", true}});
    r.push_back(nur);
    std::vector<std::string> frames;
    for (const Json& j : r) {
        frames.push_back(frame(j.dump()));
    }
    return frames;
}

// The peer: answers the join, then every state request from a queue of prepared replies, and
// once the queue is empty with the current good record.
struct Skript {
    std::mutex m;
    std::deque<std::string> schlange;
    std::string gut;
    std::string start;
    int ausgeteilt = 0; // replies taken from the queue

    test::PeerReply antwort(const std::string& payload) {
        std::lock_guard<std::mutex> lock(m);
        if (payload.find("\"name\"") != std::string::npos &&
            payload.find("\"typ\"") == std::string::npos) {
            return frame(test::sample_join_reply(0).dump());
        }
        if (payload.find("START_GAME") != std::string::npos) {
            gut = start;
            return start;
        }
        if (payload.find("GET_STATE") != std::string::npos ||
            payload.find("CHAT") != std::string::npos) {
            if (!schlange.empty()) {
                std::string r = std::move(schlange.front());
                schlange.pop_front();
                ++ausgeteilt;
                return r;
            }
            return gut;
        }
        return {}; // roll and move requests get no reply
    }
    void stelle_an(std::vector<std::string> frames, std::string neues_gut) {
        std::lock_guard<std::mutex> lock(m);
        for (std::string& f : frames) {
            schlange.push_back(std::move(f));
        }
        gut = std::move(neues_gut);
    }
    bool leer() {
        std::lock_guard<std::mutex> lock(m);
        return schlange.empty();
    }
};

// Counts state requests among the payloads received so far.
std::size_t zustands_anfragen(const test::ScriptedPeer& peer) {
    std::size_t n = 0;
    for (const std::string& p : peer.received()) {
        n += p == R"({"typ": "GET_STATE"})" ? 1 : 0;
    }
    return n;
}

class HostilePeer : public E2e {};

TEST_F(HostilePeer, ClientKeepsPollingAndDrawsTheNextGoodRecord) {
    Skript skript;
    Json lobby_a = test::sample_lobby_record(); // "Bernd" on GRUEN is a human: "Spieler (Bereit)"
    Json lobby_b = lobby_a;                     // GRUEN becomes a bot: "KI / Bot"
    lobby_b["ist_bot"]["GRUEN"] = true;
    Json spiel_1 = test::sample_game_record(); // every piece at home, GELB on turn
    Json spiel_2 = spiel_1; // GELB's first piece on its start field, GRUEN on turn
    spiel_2["figuren"][0]["raster_pos"] = Json::array({0, 4});
    spiel_2["aktueller_spieler_idx"] = 1;
    skript.gut = frame(lobby_a.dump());
    skript.start = frame(spiel_1.dump());

    std::vector<std::string> lobby_frames = kaputte_frames();
    for (std::string& f : kaputte_lobby_records()) {
        lobby_frames.push_back(std::move(f));
    }
    skript.stelle_an(lobby_frames, frame(lobby_b.dump()));

    test::ScriptedPeer peer([&](const std::string& p) { return skript.antwort(p); }, 5555);
    ASSERT_TRUE(peer.ok()) << "port 5555 on 127.0.0.1 is taken";

    ASSERT_NO_FATAL_FAILURE(starte_client());
    Fenster& f = *fenster_;
    ASSERT_TRUE(warte_bis([&] { return f.bild().zaehle_dunkel(350, 180, 400, 50) > 50; }, 20s))
        << "no menu";
    ASSERT_TRUE(f.klicke(550, 380));
    ASSERT_TRUE(f.taste("BackSpace", 30));
    ASSERT_TRUE(f.tippe("127.0.0.1"));
    ASSERT_TRUE(f.klicke(550, 442));

    // Lobby: after every broken reply the good record B shows: GRUEN's card says "KI / Bot".
    const Rgb grau{140, 150, 160};
    Bild b;
    ASSERT_TRUE(warte_bis(
        [&] {
            b = f.bild();
            return skript.leer() && b.zaehle(425, 272, 150, 20, grau) > 5 &&
                   b.zaehle(425, 272, 150, 20, ACCENT_BLUE) == 0 && b.at(385, 447) == BLAU;
        },
        60s))
        << "the lobby did not show the good record after the broken ones";
    bewahre(b, "1-lobby");
    ASSERT_TRUE(client_.laeuft());
    const std::size_t nach_lobby = zustands_anfragen(peer);
    EXPECT_TRUE(warte_bis([&] { return zustands_anfragen(peer) > nach_lobby + 5; }, 20s))
        << "the client stopped polling in the lobby";

    // Game: start, then broken records, then record 2 with the first piece moved out.
    ASSERT_TRUE(f.klicke(550, 565));
    ASSERT_TRUE(warte_bis(
        [&] {
            b = f.bild();
            return am_zug(b, GELB) && figur_auf(b, {0, 0}, GELB);
        },
        20s))
        << "no game screen";
    std::vector<std::string> spiel_frames = kaputte_frames();
    for (std::string& fr : kaputte_spiel_records(spiel_1)) {
        spiel_frames.push_back(std::move(fr));
    }
    skript.stelle_an(spiel_frames, frame(spiel_2.dump()));
    ASSERT_TRUE(warte_bis(
        [&] {
            b = f.bild();
            return skript.leer() && am_zug(b, GRUEN) && figur_auf(b, {0, 4}, GELB) &&
                   !figur_auf(b, {0, 0}, GELB);
        },
        60s))
        << "the game screen did not show the good record after the broken ones; "
        << "client still running: " << client_.laeuft();
    bewahre(b, "2-game");
    const std::size_t nach_spiel = zustands_anfragen(peer);
    EXPECT_TRUE(warte_bis([&] { return zustands_anfragen(peer) > nach_spiel + 5; }, 20s))
        << "the client stopped polling in the game";

    // Last, a header announcing more than the client accepts: it drops the link, keeps its
    // last record on screen and still closes cleanly.
    skript.stelle_an({std::string("\xff\xff\xff\xff", 4)}, frame(spiel_2.dump()));
    ASSERT_TRUE(warte_bis([&] { return skript.leer(); }, 20s));
    ASSERT_TRUE(warte_bis(
        [&] {
            b = f.bild();
            return !b.leer() && am_zug(b, GRUEN) && figur_auf(b, {0, 4}, GELB);
        },
        20s))
        << "the last good record is no longer drawn";
    bewahre(b, "3-link-dropped");
    schliesse_und_erwarte_status_0();
}

} // namespace
} // namespace zb::e2e

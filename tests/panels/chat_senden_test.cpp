// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "net/wire.h"
#include "panels/sidebar.h"
#include "support/scripted_peer.h"

namespace zb {
namespace {

using test::PeerScript;
using test::ScriptedPeer;

// A joined client, an active chat input and a held game record. Nothing is drawn, so the
// text rendering stays off and the input has no font.
struct ChatFixture {
    explicit ChatFixture(PeerScript script = {}) : peer(test::default_responder(script)) {
        net.zeitlimit_ms = 500;
        net.verbinden("127.0.0.1", peer.port(), "Anna");
        chat_box.handle_event(mouse_down(900, 740)); // activates it
        game_state = test::sample_game_record();
    }
    ~ChatFixture() { close_font(chat_box.font); }
    void tippe(const std::string& zeile) {
        for (char c : zeile) {
            chat_box.handle_event(key_down(SDLK_a, std::string(1, c)));
        }
    }
    void enter() { behandle_chat_eingabe(chat_box, net, game_state, key_down(SDLK_RETURN)); }
    std::vector<std::string> chats() const {
        std::vector<std::string> out;
        for (const std::string& p : peer.received()) {
            if (p.find("\"CHAT\"") != std::string::npos) {
                out.push_back(p);
            }
        }
        return out;
    }

    ScriptedPeer peer;
    NetworkClient net;
    InputBox chat_box{815, 730, 260, 35};
    Json game_state;
};

TEST(ChatSenden, ReturnSendsTheLineTakesTheReplyAndEmptiesTheStillActiveInput) {
    // A line of blanks is not empty; the game being over does not stop the chat.
    for (bool beendet : {false, true}) {
        ChatFixture f;
        ASSERT_TRUE(f.net.meine_farbe.has_value());
        f.game_state["spiel_beendet"] = beendet;
        f.tippe("   ");
        f.enter();
        EXPECT_EQ(f.chats(), std::vector<std::string>{schreibe_json(chat_nachricht("   "))});
        EXPECT_EQ(as_text(element(f.game_state["chat_nachrichten"], 0)), "   ");
        EXPECT_FALSE(truthy_member(f.game_state, "spiel_beendet")); // the reply's record
        EXPECT_EQ(f.chat_box.text, "");
        EXPECT_TRUE(f.chat_box.active);
        f.tippe("x"); // the next key goes straight into the input
        EXPECT_EQ(f.chat_box.text, "x");
    }
}

TEST(ChatSenden, EmptyInputAndOtherEventsSendNothing) {
    ChatFixture f;
    const Json vorher = f.game_state;
    f.enter();
    behandle_chat_eingabe(f.chat_box, f.net, f.game_state, key_down(SDLK_a, "a"));
    behandle_chat_eingabe(f.chat_box, f.net, f.game_state, mouse_down(945, 380));
    EXPECT_FALSE(f.chat_box.active); // the press outside deactivated it
    f.enter();                       // Return in the inactive input
    EXPECT_TRUE(f.chats().empty());
    EXPECT_EQ(f.game_state, vorher);
    EXPECT_EQ(f.chat_box.text, "a");
}

TEST(ChatSenden, MissingOrEmptyReplyKeepsTheHeldRecord) {
    for (const char* antwort : {"{}", "[1, 2]"}) {
        PeerScript script;
        script.chat_reply = antwort;
        ChatFixture f(script);
        f.game_state["wuerfel_wert"] = 5;
        const Json vorher = f.game_state;
        f.tippe("hallo");
        f.enter();
        EXPECT_EQ(f.chats().size(), 1u) << antwort;
        EXPECT_EQ(f.game_state, vorher) << antwort;
        EXPECT_EQ(f.chat_box.text, "") << antwort;
        EXPECT_TRUE(f.chat_box.active) << antwort;
    }
}

TEST(ChatSenden, NoReplyAtAllKeepsTheHeldRecord) {
    ChatFixture f;
    f.peer.set_responder([](const std::string&) { return test::PeerReply{}; });
    const Json vorher = f.game_state;
    f.tippe("hallo");
    f.enter(); // waits out the client's short time-out
    EXPECT_EQ(f.game_state, vorher);
    EXPECT_EQ(f.chat_box.text, "");
}

} // namespace
} // namespace zb

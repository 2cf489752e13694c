// SPDX-License-Identifier: MIT
// NetworkClient against the scripted loopback peer: joining, framing on the read side,
// replies that are bad, late or missing, and sends on dead connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "net/network_client.h"
#include "support/scripted_peer.h"

namespace zb {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::frame;
using test::PeerReply;
using test::ScriptedPeer;
using Uhr = std::chrono::steady_clock;

// Runs f with standard output captured and gives what it printed.
template <typename F> std::string ausgabe_von(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// Exactly one line, starting with the prefix.
void erwarte_eine_zeile(const std::string& out, const std::string& prefix) {
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    EXPECT_GT(out.size(), prefix.size() + 1) << "the description is missing: " << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
}

// A loopback port on which nobody listens: bound, never listening, so it stays refused.
struct ToterPort {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    ToterPort() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~ToterPort() { ::close(fd); }
};

// A peer that answers the join with the sample reply and every later frame with `reply`.
test::Responder join_dann(PeerReply reply) {
    return [reply](const std::string& payload) -> PeerReply {
        if (payload.rfind(R"({"name")", 0) == 0) {
            return frame(test::sample_join_reply(1).dump());
        }
        return reply;
    };
}

// A client joined to the peer, for the read-side tests.
void verbinde(NetworkClient& net, const ScriptedPeer& peer) {
    ASSERT_TRUE(peer.ok());
    ASSERT_TRUE(net.verbinden("127.0.0.1", peer.port(), "Anna"));
}

TEST(NetworkClient, RequestsGoOutInOrderAndPairWithTheirReplies) {
    ScriptedPeer peer(test::default_responder());
    NetworkClient net;
    std::string out = ausgabe_von([&] {
        auto state = net.verbinden("127.0.0.1", peer.port(), "B\xc3\xa4r");
        ASSERT_TRUE(state);
        EXPECT_EQ(*state, test::sample_lobby_record());
        EXPECT_EQ(net.meine_farbe, "GELB");
        EXPECT_EQ(net.mein_idx, 0);

        EXPECT_EQ(net.hole_zustand(), test::sample_lobby_record());
        auto start = net.starte_spiel();
        ASSERT_TRUE(start);
        EXPECT_TRUE((*start)["spiel_gestartet"].get<bool>());
        net.sende_nachricht(wuerfel_nachricht()); // no reply is read
        net.sende_nachricht(zug_nachricht(5));
        auto chat = net.sende_chat("Hallo");
        ASSERT_TRUE(chat);
        EXPECT_EQ((*chat)["chat_nachrichten"], Json::array({"Hallo"}));
    });
    EXPECT_EQ(out, "");
    ASSERT_TRUE(peer.wait_for(6));
    EXPECT_EQ(peer.received(), (std::vector<std::string>{
                                   R"({"name": "B\u00e4r"})",
                                   R"({"typ": "GET_STATE"})",
                                   R"({"typ": "START_GAME"})",
                                   R"({"typ": "WUERFELN"})",
                                   R"({"typ": "FIGUR_ZUG", "figur_idx": 5})",
                                   R"({"typ": "CHAT", "text": "Hallo"})",
                               }));
}

struct JoinCase {
    const char* name;
    std::optional<std::string> reply; // join reply payload; nothing: the peer hangs up
    bool ok;
    std::string line; // text the printed line must contain; empty: nothing printed
};

TEST(NetworkClient, JoinOutcomes) {
    const std::string lobby = test::sample_lobby_record().dump();
    const JoinCase cases[] = {
        {"ok, members in any order",
         R"({"spieler_idx": 2, "state": )" + lobby + R"(, "meine_farbe": "ROT"})", true, ""},
        {"no state: turned away", R"({"meine_farbe": "ROT", "spieler_idx": 2})", false, ""},
        {"state without spieler_idx", R"({"state": )" + lobby + R"(, "meine_farbe": "ROT"})", false,
         "spieler_idx"},
        {"state without meine_farbe", R"({"state": )" + lobby + R"(, "spieler_idx": 2})", false,
         "meine_farbe"},
        {"spieler_idx not an integer",
         R"({"state": )" + lobby + R"(, "meine_farbe": "ROT", "spieler_idx": "2"})", false,
         "spieler_idx"},
        {"meine_farbe not a text",
         R"({"state": )" + lobby + R"(, "meine_farbe": 3, "spieler_idx": 2})", false,
         "meine_farbe"},
        {"empty state", R"({"state": {}, "meine_farbe": "ROT", "spieler_idx": 2})", false, ""},
        {"reply is a list", R"([{"state": 1}])", false, ""},
        {"reply is an empty object", "{}", false, ""},
        {"reply is invalid JSON", R"({"state": )", false, ""},
        {"no reply, connection closed", std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer([&](const std::string&) {
            return c.reply ? PeerReply(frame(*c.reply)) : test::close_connection();
        });
        NetworkClient net;
        std::optional<Json> state;
        std::string out =
            ausgabe_von([&] { state = net.verbinden("127.0.0.1", peer.port(), "x"); });
        EXPECT_EQ(state.has_value(), c.ok);
        EXPECT_EQ(net.meine_farbe.has_value(), c.ok);
        EXPECT_EQ(net.mein_idx.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*state, test::sample_lobby_record());
            EXPECT_EQ(net.meine_farbe, "ROT");
            EXPECT_EQ(net.mein_idx, 2);
        }
        if (c.line.empty()) {
            EXPECT_EQ(out, "");
        } else {
            erwarte_eine_zeile(out, "Verbindungsfehler: ");
            EXPECT_NE(out.find(c.line), std::string::npos) << out;
        }
    }
}

TEST(NetworkClient, JoinThatCannotConnectPrintsOneLine) {
    ToterPort tot;
    const std::pair<std::string, int> cases[] = {
        {"127.0.0.1", tot.port},  // refused
        {"host.invalid", 5555},   // does not resolve
        {"", 5555},               // empty host field
        {" 127.0.0.1", tot.port}, // not trimmed, so not an address
        {"127.0.0.1", 70000},     // no such port
    };
    for (const auto& [host, port] : cases) {
        SCOPED_TRACE(host + ":" + std::to_string(port));
        NetworkClient net;
        std::optional<Json> state;
        std::string out = ausgabe_von([&] { state = net.verbinden(host, port, "Anna"); });
        EXPECT_FALSE(state);
        erwarte_eine_zeile(out, "Verbindungsfehler: ");
        // Later requests fail like on a lost connection and never crash.
        out = ausgabe_von([&] { EXPECT_FALSE(net.hole_zustand()); });
        erwarte_eine_zeile(out, "Sende-Fehler: ");
    }
}

TEST(NetworkClient, ConnectThatHangsGivesUpAfterTheTimeOut) {
    // A listener whose accept queue is full drops further connection attempts, so the
    // connect neither succeeds nor fails on its own.
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(lfd, 0), 0);
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    std::vector<int> fuellung;
    for (int i = 0; i < 4; ++i) { // fill the queue; these connects may hang, so non-blocking
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fuellung.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);

    NetworkClient net;
    net.zeitlimit_ms = 300;
    auto t0 = Uhr::now();
    std::string out =
        ausgabe_von([&] { EXPECT_FALSE(net.verbinden("127.0.0.1", ntohs(a.sin_port), "Anna")); });
    auto gewartet = Uhr::now() - t0;
    EXPECT_GE(gewartet, 300ms);
    EXPECT_LT(gewartet, 3s);
    erwarte_eine_zeile(out, "Verbindungsfehler: ");
    for (int fd : fuellung) {
        ::close(fd);
    }
    ::close(lfd);
}

TEST(NetworkClient, HostNameResolvesToIpv4) {
    ScriptedPeer peer(test::default_responder());
    NetworkClient net;
    EXPECT_TRUE(net.verbinden("localhost", peer.port(), "Anna"));
}

TEST(NetworkClient, EachJoinReplacesTheConnection) {
    ScriptedPeer peer(test::default_responder());
    NetworkClient net;
    ASSERT_TRUE(net.verbinden("127.0.0.1", peer.port(), "A"));
    ASSERT_TRUE(net.verbinden("127.0.0.1", peer.port(), "B"));
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_TRUE(net.hole_zustand());
    ASSERT_TRUE(peer.wait_for(3));
    EXPECT_EQ(peer.received().back(), R"({"typ": "GET_STATE"})");
}

// A request sent right after one without a reply (a roll, then the frame's poll) goes out at
// once instead of waiting for the server's delayed acknowledgement of the first.
TEST(NetworkClient, JoinedSocketSendsWithoutNagleDelay) {
    ScriptedPeer peer(test::default_responder());
    NetworkClient net;
    ASSERT_TRUE(net.verbinden("127.0.0.1", peer.port(), "Anna"));
    int an = 0;
    socklen_t len = sizeof an;
    ASSERT_EQ(::getsockopt(net.client, IPPROTO_TCP, TCP_NODELAY, &an, &len), 0);
    EXPECT_NE(an, 0);
}

TEST(NetworkClient, HeaderAndPayloadSplitOverReceives) {
    std::string f = frame(test::sample_game_record().dump());
    PeerReply reply;
    reply.chunks = {f.substr(0, 2), f.substr(2, 2), f.substr(4, 7), f.substr(11)};
    reply.pause_ms = 30;
    ScriptedPeer peer(join_dann(reply));
    NetworkClient net;
    verbinde(net, peer);
    EXPECT_EQ(net.hole_zustand(), test::sample_game_record());
}

TEST(NetworkClient, EmptyOrBadReplyGivesNothingAndTheNextFrameIsReadCorrectly) {
    const std::string gut = R"({"spiel_gestartet": true})";
    const std::pair<const char*, std::string> cases[] = {
        {"zero length", ""},
        {"invalid JSON", R"({"spiel_gestartet": tru)"},
        {"invalid UTF-8", "{\"a\": \"\xc3\x28\"}"},
        {"UTF-8 surrogate", "{\"a\": \"\xed\xa0\x80\"}"},
        {"null", "null"},
        {"false", "false"},
        {"zero", "0"},
        {"empty text", R"("")"},
        {"empty list", "[]"},
        {"empty object", "{}"},
        {"not an object", R"([{"spiel_gestartet": true}])"},
        {"text", R"("GAME")"},
    };
    for (const auto& [name, schlecht] : cases) {
        SCOPED_TRACE(name);
        ScriptedPeer peer(join_dann(frame(schlecht) + frame(gut)));
        NetworkClient net;
        verbinde(net, peer);
        std::string out = ausgabe_von([&] { EXPECT_FALSE(net.hole_zustand()); });
        EXPECT_EQ(out, "");
        EXPECT_EQ(net.empfange_nachricht(), parse_json(gut));
    }
}

TEST(NetworkClient, PeerClosingMidReplyGivesNothingAtOnce) {
    std::string f = frame(test::sample_game_record().dump());
    const std::pair<const char*, std::string> cases[] = {
        {"inside the header", f.substr(0, 3)},
        {"inside the payload", f.substr(0, 40)},
        {"before any byte", ""},
    };
    for (const auto& [name, teil] : cases) {
        SCOPED_TRACE(name);
        PeerReply reply(teil);
        reply.close = true;
        ScriptedPeer peer(join_dann(reply));
        NetworkClient net;
        verbinde(net, peer);
        auto t0 = Uhr::now();
        EXPECT_FALSE(net.hole_zustand());
        EXPECT_LT(Uhr::now() - t0, 2s);
    }
}

TEST(NetworkClient, OversizedHeaderIsRefusedAndTheConnectionShutDown) {
    // MAX_NUTZLAST + 1 and the largest header; the payload bytes never come.
    for (std::string kopf : {"\x01\x00\x00\x01"s, "\xff\xff\xff\xff"s}) {
        SCOPED_TRACE(testing::PrintToString(kopf));
        ScriptedPeer peer(join_dann(kopf));
        NetworkClient net;
        verbinde(net, peer);
        auto t0 = Uhr::now();
        EXPECT_FALSE(net.hole_zustand());
        EXPECT_LT(Uhr::now() - t0, 2s); // refused at the header, not by waiting
        std::string out = ausgabe_von([&] { net.sende_nachricht(wuerfel_nachricht()); });
        erwarte_eine_zeile(out, "Sende-Fehler: ");
        out = ausgabe_von([&] { EXPECT_FALSE(net.hole_zustand()); });
        erwarte_eine_zeile(out, "Sende-Fehler: ");
        EXPECT_EQ(peer.received().size(), 2u); // join and the first state request only
    }
}

TEST(NetworkClient, LateReplyTimesOutAndNeverPairsWithALaterRequest) {
    PeerReply spaet(frame(test::sample_game_record().dump()));
    spaet.delay_ms = 600;
    ScriptedPeer peer(join_dann(spaet));
    NetworkClient net;
    verbinde(net, peer);
    net.zeitlimit_ms = 250;

    auto t0 = Uhr::now();
    EXPECT_FALSE(net.hole_zustand());
    auto gewartet = Uhr::now() - t0;
    EXPECT_GE(gewartet, 250ms);
    EXPECT_LT(gewartet, 2s);

    std::this_thread::sleep_for(600ms); // the late reply has been sent by now
    std::string out = ausgabe_von([&] { EXPECT_FALSE(net.hole_zustand()); });
    erwarte_eine_zeile(out, "Sende-Fehler: ");
}

TEST(NetworkClient, ReplyThatNeverComesTimesOut) {
    ScriptedPeer peer(join_dann(PeerReply{}));
    NetworkClient net;
    verbinde(net, peer);
    net.zeitlimit_ms = 200;
    auto t0 = Uhr::now();
    std::string out = ausgabe_von([&] { EXPECT_FALSE(net.sende_chat("Hallo")); });
    EXPECT_EQ(out, "");
    EXPECT_LT(Uhr::now() - t0, 2s);
}

TEST(NetworkClient, SendOnAClosedConnectionPrintsAndTheProcessLivesOn) {
    ScriptedPeer peer([](const std::string& payload) -> PeerReply {
        PeerReply r(frame(test::sample_join_reply(0).dump()));
        r.close = payload.rfind(R"({"name")", 0) == 0; // hang up right after the join
        return r;
    });
    NetworkClient net;
    verbinde(net, peer);
    // The first send after the peer's close may still be taken by the kernel; the peer's
    // reset makes a later one fail. None of them may raise SIGPIPE.
    std::string out;
    for (int i = 0; i < 20 && out.empty(); ++i) {
        std::this_thread::sleep_for(20ms);
        out = ausgabe_von([&] { net.sende_nachricht(wuerfel_nachricht()); });
    }
    erwarte_eine_zeile(out, "Sende-Fehler: ");
    out = ausgabe_von([&] { EXPECT_FALSE(net.hole_zustand()); });
    erwarte_eine_zeile(out, "Sende-Fehler: ");
}

// The poll into a held record: a changed reply replaces it, a repeated one leaves it equal, an
// empty or unusable one keeps it, and a reply read in between (here a chat) is never mistaken
// for the last poll's, even when the next poll repeats that poll byte for byte.
TEST(NetworkClient, PollIntoTheHeldRecordTakesChangesAndKeepsRepeats) {
    Json a = test::sample_lobby_record();
    Json b = test::sample_game_record();
    Json c = b;
    c["chat_nachrichten"] = Json::array({"Hallo"});
    struct Schritt {
        const char* name;
        std::string antwort; // payload of the reply; "" sends a zero-length frame
        bool chat;           // sent as a chat, its reply taken by the test
        Poll erwartet;       // aktualisiere_zustand's result
        Json danach;         // the record held afterwards
    };
    using enum Poll;
    const std::vector<Schritt> schritte = {
        {"first poll", a.dump(), false, NEU, a},
        {"same bytes again", a.dump(), false, UNVERAENDERT, a},
        {"changed", b.dump(), false, NEU, b},
        {"chat reply in between", c.dump(), true, NEU, c},
        {"poll repeats the poll before the chat", b.dump(), false, NEU, b},
        {"zero length keeps the record", "", false, KEINE_ANTWORT, b},
        {"same bytes after the empty reply", b.dump(), false, UNVERAENDERT, b},
        {"empty object keeps the record", "{}", false, KEINE_ANTWORT, b},
        {"not an object keeps the record", "[1]", false, KEINE_ANTWORT, b},
        {"back to the first", a.dump(), false, NEU, a},
    };
    auto naechste = std::make_shared<std::size_t>(0);
    ScriptedPeer peer([&schritte, naechste](const std::string& payload) -> PeerReply {
        if (payload.rfind(R"({"name")", 0) == 0) {
            return frame(test::sample_join_reply(1).dump());
        }
        return frame(schritte.at((*naechste)++).antwort);
    });
    NetworkClient net;
    verbinde(net, peer);
    Json game_state;
    for (const Schritt& s : schritte) {
        SCOPED_TRACE(s.name);
        if (s.chat) {
            std::optional<Json> antwort = net.sende_chat("Hallo");
            ASSERT_TRUE(antwort);
            game_state = std::move(*antwort);
        } else {
            EXPECT_EQ(net.aktualisiere_zustand(game_state), s.erwartet);
        }
        EXPECT_EQ(game_state, s.danach);
    }
}

TEST(NetworkClient, WithoutConnectionSendsPrintAndReadsGiveNothing) {
    NetworkClient net;
    std::string out = ausgabe_von([&] { net.sende_nachricht(zustands_nachricht()); });
    erwarte_eine_zeile(out, "Sende-Fehler: ");
    EXPECT_FALSE(net.empfange_nachricht());
    out = ausgabe_von([&] { EXPECT_FALSE(net.starte_spiel()); });
    erwarte_eine_zeile(out, "Sende-Fehler: ");
}

} // namespace
} // namespace zb

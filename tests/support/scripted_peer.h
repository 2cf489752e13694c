// SPDX-License-Identifier: MIT
// A scripted game-server peer on a loopback port, for tests of the client side.
//
// The peer runs one thread that listens on 127.0.0.1, accepts any number of connections,
// cuts each connection's byte stream into length-prefixed frames, records every payload and
// hands it to a responder. The responder's answer is written back raw, so a test can send a
// proper frame, nothing, a frame split over several writes, a broken header, or close the
// connection.
//
//     ScriptedPeer peer(default_responder(PeerScript{}));
//     client.verbinden("127.0.0.1", peer.port(), "Anna");
//     EXPECT_EQ(peer.received().front(), R"({"name": "Anna"})");
//
// The destructor stops the thread and closes every socket; it never waits on a client.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/record.h"

namespace zb::test {

// The 4-byte big-endian length header followed by the payload.
std::string frame(std::string_view payload);

// What the peer does after one received frame. A plain string converts to a reply that writes
// those bytes in one go (an empty string writes nothing).
struct PeerReply {
    std::vector<std::string> chunks; // written in order, each by its own write
    int pause_ms = 50;               // pause between chunks (so the client sees split receives)
    int delay_ms = 0;                // pause before the first chunk
    bool close = false;              // close this connection after writing the chunks

    PeerReply() = default;
    PeerReply(std::string bytes) { // NOLINT: implicit on purpose, see above
        if (!bytes.empty()) {
            chunks.push_back(std::move(bytes));
        }
    }
    PeerReply(const char* bytes) : PeerReply(std::string(bytes)) {}
};

// Closes the connection without writing anything.
PeerReply close_connection();

// Called on the peer's thread for every received payload.
using Responder = std::function<PeerReply(const std::string& payload)>;

class ScriptedPeer {
  public:
    // Listens on 127.0.0.1:port; port 0 picks a free port (see port()).
    explicit ScriptedPeer(Responder responder, std::uint16_t port = 0);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    // False when the listening socket could not be set up (then port() is 0).
    bool ok() const { return listen_fd_ >= 0; }
    std::uint16_t port() const { return port_; }

    // Every payload received so far, over all connections, in arrival order.
    std::vector<std::string> received() const;
    // Number of connections accepted so far.
    int connections() const;
    // Waits until at least n payloads have arrived or timeout_ms passed; true when they did.
    bool wait_for(std::size_t n, int timeout_ms = 2000) const;

    // Replaces the responder; takes effect for the next received frame.
    void set_responder(Responder responder);

  private:
    struct Connection {
        int fd = -1;
        std::string buffer;
    };
    void run();
    void handle_readable(Connection& c);

    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::vector<Connection> conns_; // peer thread only
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    Responder responder_;
    std::vector<std::string> received_;
    int connections_ = 0;
    std::thread thread_;
};

// The replies of the default responder, as JSON payload texts. nullopt means "answer nothing".
struct PeerScript {
    std::optional<std::string> join_reply;  // default: sample_join_reply(0)
    std::optional<std::string> state_reply; // default: sample_lobby_record()
    std::optional<std::string> chat_reply;  // default: sample_game_record() with the chat line
    std::optional<std::string> start_reply; // default: sample_game_record()
    // After a START_GAME, state requests answer with the start reply (as a real server would).
    bool start_changes_state = true;
};

// Answers a join message with join_reply and GET_STATE / CHAT / START_GAME with their records;
// nothing for WUERFELN, FIGUR_ZUG and anything else. Unset fields take the defaults above.
Responder default_responder(PeerScript script = {});

// Sample records that follow the protocol.
// Lobby: two humans ("Anna" GELB, "Bernd" GRUEN), two bot seats, not started.
Json sample_lobby_record();
// Game: started, 16 pieces in their home cells (GELB first), GELB at turn, die 1.
Json sample_game_record();
// {"state": sample_lobby_record(), "meine_farbe": <colour of seat>, "spieler_idx": seat}.
Json sample_join_reply(int seat = 0);

} // namespace zb::test

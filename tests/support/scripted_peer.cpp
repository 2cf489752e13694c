// SPDX-License-Identifier: MIT
#include "support/scripted_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "shared/brett.h"

namespace zb::test {

// Runs a TCP server on loopback whose answers a test chooses. A background thread polls a wake
// pipe, the listener and the open connections, buffers what arrives per connection, cuts out
// complete payloads, records them and writes back what the responder returns. Test threads share
// the records, the counter and the responder with it under mutex_; the connection list belongs to
// the thread until it is joined. The last part builds sample JSON records and a responder that
// answers from them.
std::string frame(std::string_view payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    out.push_back(static_cast<char>((n >> 24) & 0xff));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    out.append(payload);
    return out;
}

PeerReply close_connection() {
    PeerReply r;
    r.close = true;
    return r;
}

namespace {

bool send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error return; otherwise
        // SIGPIPE would by default end the whole test process. send may take only part of the
        // bytes, so the loop goes on from sent.
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Sleeps up to ms, but returns false at once when the wake pipe signals shutdown.
bool pause_unless_stopping(int wake_fd, int ms) {
    if (ms <= 0) {
        return true;
    }
    pollfd p{wake_fd, POLLIN, 0};
    // Only a timeout gives 0. The byte on the wake pipe is never read, so after it has cut a pause
    // short it also ends the next poll in run().
    return ::poll(&p, 1, ms) == 0;
}

} // namespace

ScriptedPeer::ScriptedPeer(Responder responder, std::uint16_t port)
    : responder_(std::move(responder)) {
    if (::pipe(wake_pipe_) != 0) {
        wake_pipe_[0] = wake_pipe_[1] = -1;
        return;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    // Set only after bind, listen and getsockname have worked, so ok() stays false on the earlier
    // exits. addr now holds the real port, also when 0 was asked for. Both fields must be in place
    // before the thread starts, because run() reads listen_fd_ without the lock.
    listen_fd_ = fd;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
    // Without a thread the constructor gave up early and there is nobody to wake. The join must
    // come before the closes: until then the thread polls these descriptors and changes conns_
    // without a lock.
    if (thread_.joinable()) {
        char c = 'x';
        [[maybe_unused]] auto n = ::write(wake_pipe_[1], &c, 1);
        thread_.join();
    }
    for (auto& c : conns_) {
        if (c.fd >= 0) {
            ::close(c.fd);
        }
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
    }
    for (int fd : wake_pipe_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::vector<std::string> ScriptedPeer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int ScriptedPeer::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool ScriptedPeer::wait_for(std::size_t n, int timeout_ms) const {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first sleep, so payloads that came earlier count and n =
    // 0 returns true at once.
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return received_.size() >= n; });
}

void ScriptedPeer::set_responder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void ScriptedPeer::run() {
    for (;;) {
        // Rebuilt each round: slot 0 is the wake pipe, slot 1 the listener, and conns_[j] sits in
        // slot j + 2.
        std::vector<pollfd> fds;
        fds.push_back({wake_pipe_[0], POLLIN, 0});
        fds.push_back({listen_fd_, POLLIN, 0});
        for (const auto& c : conns_) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents != 0) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                conns_.push_back({fd, {}});
                std::lock_guard lock(mutex_);
                ++connections_;
            }
        }
        // Only the connections polled above; an accepted one waits for the next round.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                handle_readable(conns_[i - 2]);
            }
        }
        // Closed entries go only after the loop; removing one inside it would shift later
        // connections away from their slots in fds.
        std::erase_if(conns_, [](const Connection& c) { return c.fd < 0; });
    }
}

void ScriptedPeer::handle_readable(Connection& c) {
    char buf[65536];
    ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) {
        return;
    }
    if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        return;
    }
    c.buffer.append(buf, static_cast<std::size_t>(n));
    // One recv may bring several frames or part of one. For a 3-byte payload the header is 00 00
    // 00 03: with 5 bytes buffered, 5 < 4 + 3 and the rest is awaited; with 9, the payload is
    // taken and 2 bytes stay for the next frame. After a close the fd test ends the loop and
    // frames still buffered go unanswered.
    while (c.fd >= 0 && c.buffer.size() >= 4) {
        const auto* h = reinterpret_cast<const unsigned char*>(c.buffer.data());
        std::size_t len = (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) |
                          (std::size_t{h[2]} << 8) | std::size_t{h[3]};
        if (c.buffer.size() < 4 + len) {
            return;
        }
        std::string payload = c.buffer.substr(4, len);
        c.buffer.erase(0, 4 + len);

        // Copied under the lock but called outside it, so a responder may itself call received()
        // or set_responder() without deadlock, and a replacement cannot destroy the one that is
        // running.
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(payload);
            responder = responder_;
        }
        arrived_.notify_all();
        PeerReply reply = responder ? responder(payload) : PeerReply{};

        if (!pause_unless_stopping(wake_pipe_[0], reply.delay_ms)) {
            return;
        }
        for (std::size_t k = 0; k < reply.chunks.size(); ++k) {
            if (k > 0 && !pause_unless_stopping(wake_pipe_[0], reply.pause_ms)) {
                return;
            }
            if (!send_all(c.fd, reply.chunks[k])) {
                reply.close = true;
                break;
            }
        }
        if (reply.close) {
            ::close(c.fd);
            c.fd = -1;
        }
    }
}

// --- sample records and the default responder ---

Json sample_lobby_record() {
    return Json{
        {"spiel_gestartet", false},
        {"spieler_namen",
         {{"GELB", "Anna"}, {"GRUEN", "Bernd"}, {"ROT", "Bot 3"}, {"BLAU", "Bot 4"}}},
        {"ist_bot", {{"GELB", false}, {"GRUEN", false}, {"ROT", true}, {"BLAU", true}}},
        {"aktueller_spieler_idx", 0},
        {"wuerfel_wert", 1},
    };
}

Json sample_game_record() {
    Json r = sample_lobby_record();
    r["spiel_gestartet"] = true;
    Json figuren = Json::array();
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int k = 0; k < FIGUREN_PRO_FARBE; ++k) {
            // Each piece stands on its home cell, so haus_pos and raster_pos are equal. Ids run on
            // across the colours: with four pieces per colour, f = 1 and k = 2 give 6.
            Zelle z = START_HAAEUSER[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)];
            Json cell = Json::array({z.spalte, z.zeile});
            figuren.push_back({{"spieler", std::string(REIHENFOLGE[static_cast<std::size_t>(f)])},
                               {"figur_id", f * FIGUREN_PRO_FARBE + k},
                               {"haus_pos", cell},
                               {"raster_pos", cell}});
        }
    }
    r["figuren"] = figuren;
    r["spiel_beendet"] = false;
    r["platzierungen"] = Json::array();
    r["chat_nachrichten"] = Json::array();
    return r;
}

Json sample_join_reply(int seat) {
    // A seat out of range takes the first colour but is still reported unchanged: seat 7 gives
    // REIHENFOLGE[0] with spieler_idx 7.
    std::size_t i = seat >= 0 && seat < ANZAHL_FARBEN ? static_cast<std::size_t>(seat) : 0;
    return Json{{"state", sample_lobby_record()},
                {"meine_farbe", std::string(REIHENFOLGE[i])},
                {"spieler_idx", seat}};
}

Responder default_responder(PeerScript script) {
    // The responder runs on the peer's thread only, so its own state needs no lock.
    struct State {
        PeerScript script;
        bool started = false;
        std::vector<std::string> chat;
    };
    // Shared, because handle_readable copies the responder for each frame and the copies must see
    // the same started flag and chat lines.
    auto st = std::make_shared<State>();
    st->script = std::move(script);

    return [st](const std::string& payload) -> PeerReply {
        auto game = [&]() {
            Json r = sample_game_record();
            r["chat_nachrichten"] = st->chat;
            return r.dump();
        };
        auto reply = [](const std::optional<std::string>& p) -> PeerReply {
            return p ? PeerReply(frame(*p)) : PeerReply{};
        };
        std::optional<Json> msg = parse_json(payload);
        if (!msg) {
            return {};
        }
        if (member(*msg, "name") != nullptr) {
            const auto& s = st->script.join_reply;
            return reply(s ? s : std::optional<std::string>(sample_join_reply(0).dump()));
        }
        std::string typ = as_text(member(*msg, "typ")).value_or("");
        if (typ == "GET_STATE") {
            if (st->started && st->script.start_changes_state) {
                return reply(st->script.start_reply ? st->script.start_reply : game());
            }
            return reply(st->script.state_reply ? st->script.state_reply
                                                : sample_lobby_record().dump());
        }
        if (typ == "CHAT") {
            // Stored even when chat_reply is set, so a later default game record still contains
            // the line.
            st->chat.push_back(as_text(member(*msg, "text")).value_or(""));
            return reply(st->script.chat_reply ? st->script.chat_reply : game());
        }
        if (typ == "START_GAME") {
            st->started = true;
            return reply(st->script.start_reply ? st->script.start_reply : game());
        }
        return {};
    };
}

} // namespace zb::test

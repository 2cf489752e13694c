// SPDX-License-Identifier: MIT
#include "loopback.h"
#include "server/test_netz.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace zb::test {

// Runs a game server inside the test process and talks to it as a real peer would, over blocking
// loopback sockets carrying JSON behind a four-byte length. The server is started on the test's
// thread, then its io_ runs on thread_ until the destructor stops and joins it; the log is shared
// between both threads under mutex_. A client connects in its constructor and keeps fd_ at -1 if
// that fails, after which sends do nothing and reads come back empty.
std::string rahmen_von(std::string_view payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    // Highest byte first, each cast keeping the low eight bits: a payload of 300 bytes gets 0, 0,
    // 1, 44.
    std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                       static_cast<char>(n >> 8), static_cast<char>(n)};
    out.append(payload);
    return out;
}

server::Einstellungen LaufenderServer::schnell() {
    server::Einstellungen e;
    e.vorgaben.bot_pause_ms = 0;
    e.vorgaben.zug_frist_ms = 60000;
    e.stille = std::chrono::milliseconds(5000);
    e.seed = 7;
    return e;
}

LaufenderServer::LaufenderServer(server::Einstellungen e, std::string listen) {
    e.listen = std::move(listen);
    // Port 0 lets the system pick a free port, read back into port_ after the start.
    e.port = 0;
    // Every line is kept for the test; a log function of the caller's still sees it after.
    e.log_ausgabe = [this, weiter = std::move(e.log_ausgabe)](const std::string& zeile) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            log_.push_back(zeile);
        }
        // Called with the lock released and the line already stored, so a function that throws
        // neither loses the line nor blocks log().
        if (weiter) {
            weiter(zeile);
        }
    };
    server_ = std::make_unique<server::Server>(io_, std::move(e), test::test_netz_geteilt());
    std::string fehler;
    if (server_->starte(fehler)) {
        port_ = server_->port();
    }
    // Keeps run() from returning while no handler is pending; it must exist before the thread
    // starts.
    arbeit_.emplace(io_.get_executor());
    thread_ = std::thread([this] { io_.run(); });
}

// The stop is posted so that it runs on the loop's thread, and the server is destroyed after the
// join, when no handler can still be using it.
LaufenderServer::~LaufenderServer() {
    boost::asio::post(io_, [this] { server_->stoppe(); });
    arbeit_.reset(); // run() returns once the aborted handlers have run
    thread_.join();
    server_.reset();
}

std::vector<std::string> LaufenderServer::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::size_t LaufenderServer::log_mit(const std::string& teil) const {
    auto zeilen = log();
    return std::count_if(zeilen.begin(), zeilen.end(),
                         [&](const std::string& z) { return z.find(teil) != std::string::npos; });
}

// Looks every 5 ms, and once more after the deadline for a line that came during the last sleep.
bool LaufenderServer::warte_auf_log(const std::string& teil, std::size_t n, int timeout_ms) const {
    auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < ende) {
        if (log_mit(teil) >= n) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return log_mit(teil) >= n;
}

Klient::Klient(std::uint16_t port, const char* von, int empfangspuffer) {
    // A colon marks the source address as IPv6, and the target is then the IPv6 loopback too.
    const bool v6 = von && std::string_view(von).find(':') != std::string_view::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
        return;
    }
    // Set before connecting, since the TCP window is negotiated in the handshake.
    if (empfangspuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &empfangspuffer, sizeof empfangspuffer);
    }
    // Zeroed, so the source port stays 0 and bind() takes any free one.
    sockaddr_storage quelle{};
    sockaddr_storage ziel{};
    socklen_t laenge = 0;
    if (v6) {
        auto* q = reinterpret_cast<sockaddr_in6*>(&quelle);
        q->sin6_family = AF_INET6;
        ::inet_pton(AF_INET6, von, &q->sin6_addr);
        auto* z = reinterpret_cast<sockaddr_in6*>(&ziel);
        z->sin6_family = AF_INET6;
        z->sin6_port = htons(port);
        z->sin6_addr = in6addr_loopback;
        laenge = sizeof(sockaddr_in6);
    } else {
        auto* q = reinterpret_cast<sockaddr_in*>(&quelle);
        q->sin_family = AF_INET;
        if (von) {
            ::inet_pton(AF_INET, von, &q->sin_addr);
        }
        auto* z = reinterpret_cast<sockaddr_in*>(&ziel);
        z->sin_family = AF_INET;
        z->sin_port = htons(port);
        z->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        laenge = sizeof(sockaddr_in);
    }
    if (von && ::bind(fd_, reinterpret_cast<sockaddr*>(&quelle), laenge) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&ziel), laenge) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Small writes go out at once instead of waiting for earlier bytes to be acknowledged.
    int ein = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &ein, sizeof ein);
}

Klient::~Klient() {
    schliesse();
}

void Klient::schliesse() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Loops because send() may take only part. MSG_NOSIGNAL turns a write to a closed connection into
// an error instead of a signal that would end the test process.
void Klient::sende_roh(std::string_view bytes) {
    std::size_t gesendet = 0;
    while (fd_ >= 0 && gesendet < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + gesendet, bytes.size() - gesendet, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        gesendet += static_cast<std::size_t>(n);
    }
}

// One deadline covers all n bytes, however many pieces they come in. On false, bytes already taken
// are lost to the next read.
bool Klient::lies_genau(char* ziel, std::size_t n, int timeout_ms) {
    auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::size_t da = 0;
    while (da < n) {
        auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                        ende - std::chrono::steady_clock::now())
                        .count();
        pollfd p{fd_, POLLIN, 0};
        if (rest <= 0 || ::poll(&p, 1, static_cast<int>(rest)) <= 0) {
            return false;
        }
        ssize_t k = ::recv(fd_, ziel + da, n - da, 0);
        if (k <= 0) {
            return false;
        }
        da += static_cast<std::size_t>(k);
    }
    return true;
}

// Header and payload each get the full timeout, so a call may last twice as long.
std::optional<Json> Klient::lies(int timeout_ms) {
    if (fd_ < 0) {
        return std::nullopt;
    }
    unsigned char kopf[4];
    if (!lies_genau(reinterpret_cast<char*>(kopf), 4, timeout_ms)) {
        return std::nullopt;
    }
    std::size_t n = (std::size_t{kopf[0]} << 24) | (std::size_t{kopf[1]} << 16) |
                    (std::size_t{kopf[2]} << 8) | kopf[3];
    std::string payload(n, '\0');
    if (!lies_genau(payload.data(), n, timeout_ms)) {
        return std::nullopt;
    }
    // With exceptions off, bad JSON yields a discarded value.
    Json j = Json::parse(payload, nullptr, false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return j;
}

// Returns the next frame in the stream, so replies left unread come first; an empty object means
// none came.
Json Klient::frage(std::string_view payload) {
    sende(payload);
    return lies().value_or(Json::object());
}

Json Klient::tritt_bei(const std::string& name) {
    return frage(Json{{"name", name}}.dump());
}

// Throws away data still arriving until the stream ends, polling in 20 ms slices to keep to the
// deadline.
bool Klient::wird_geschlossen(int timeout_ms) {
    auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    char puffer[4096];
    while (std::chrono::steady_clock::now() < ende) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        if (::recv(fd_, puffer, sizeof puffer, 0) <= 0) {
            return true; // end of stream or reset
        }
    }
    return false;
}

// False as soon as data or a close is pending; nothing is consumed.
bool Klient::bleibt_still(int ms) {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, ms) == 0;
}

} // namespace zb::test

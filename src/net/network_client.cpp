// SPDX-License-Identifier: MIT
#include "net/network_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <system_error>

namespace zb {

namespace {

using Uhr = std::chrono::steady_clock;

void melde(std::string_view vorspann, const std::string& beschreibung) {
    std::cout << vorspann << beschreibung << std::endl; // endl flushes
}

std::string systemtext(int fehler) {
    return std::generic_category().message(fehler);
}

// Milliseconds left until the deadline, rounded up so a wait never ends early; never negative.
int rest_ms(Uhr::time_point frist) {
    auto rest = std::chrono::ceil<std::chrono::milliseconds>(frist - Uhr::now()).count();
    return rest > 0 ? static_cast<int>(rest) : 0;
}

// After a failed read the stream position is unknown: a late reply could be taken for the
// answer to a later request. Shutting the socket down (but keeping it) turns it into a lost
// connection: sends fail with their line, reads give nothing.
void abbrechen(NetworkClient& net) {
    if (net.client >= 0) {
        ::shutdown(net.client, SHUT_RDWR);
    }
}

// Resolves the host: a dotted IPv4 address directly, anything else through the resolver,
// first IPv4 address. Gives an error description on failure.
std::optional<sockaddr_in> adresse(const std::string& host, int port, std::string& fehler) {
    if (port < 1 || port > 65535) {
        fehler = "ungültiger Port " + std::to_string(port);
        return std::nullopt;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (host.find('\0') != std::string::npos) {
        fehler = "ungültiger Host-Name";
        return std::nullopt;
    }
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) == 1) {
        return a;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* liste = nullptr;
    int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &liste);
    if (rc != 0 || liste == nullptr) {
        fehler = "Host \"" + host + "\" nicht gefunden (" +
                 (rc == EAI_SYSTEM ? systemtext(errno) : std::string(::gai_strerror(rc))) + ")";
        if (liste != nullptr) {
            ::freeaddrinfo(liste);
        }
        return std::nullopt;
    }
    a.sin_addr = reinterpret_cast<const sockaddr_in*>(liste->ai_addr)->sin_addr;
    ::freeaddrinfo(liste);
    return a;
}

// Connects with a time-out: a non-blocking connect, then waiting for the socket to become
// writable. Gives the connected, blocking socket or -1 with an error description.
int verbinde_socket(const sockaddr_in& a, int zeitlimit_ms, std::string& fehler) {
    char ziel[INET_ADDRSTRLEN] = "?";
    ::inet_ntop(AF_INET, &a.sin_addr, ziel, sizeof ziel);
    std::string wohin = std::string(ziel) + ":" + std::to_string(ntohs(a.sin_port));

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        fehler = "Socket nicht erzeugt (" + systemtext(errno) + ")";
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    if (rc != 0 && errno != EINPROGRESS) {
        fehler = "Verbindung zu " + wohin + " fehlgeschlagen (" + systemtext(errno) + ")";
        ::close(fd);
        return -1;
    }
    if (rc != 0) {
        auto frist = Uhr::now() + std::chrono::milliseconds(zeitlimit_ms);
        pollfd p{fd, POLLOUT, 0};
        int bereit = 0;
        do {
            bereit = ::poll(&p, 1, rest_ms(frist));
        } while (bereit < 0 && errno == EINTR);
        if (bereit <= 0) {
            fehler = "Zeitüberschreitung beim Verbinden mit " + wohin;
            ::close(fd);
            return -1;
        }
        int so_error = 0;
        socklen_t laenge = sizeof so_error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &laenge);
        if (so_error != 0) {
            fehler = "Verbindung zu " + wohin + " fehlgeschlagen (" + systemtext(so_error) + ")";
            ::close(fd);
            return -1;
        }
    }
    // From here on the socket blocks; a send that stalls gives up after the time-out.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval tv{zeitlimit_ms / 1000, (zeitlimit_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Every request goes out in one send and is small. With Nagle's algorithm a request sent
    // while an earlier one (a roll, a move: no reply) is still unacknowledged waits for that
    // acknowledgement, which the server delays by up to 40 ms.
    int an = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &an, sizeof an);
    return fd;
}

// Fills buf[0, n) from the socket, asking each receive for no more than the missing bytes.
// False on a closed connection, an error or the deadline. A receive that finds nothing waits in
// poll; the bytes that are already there (mostly the payload after its header) cost one
// receive and no wait.
bool lies_genau(NetworkClient& net, char* puffer, std::size_t n, Uhr::time_point frist) {
    std::size_t da = 0;
    while (da < n) {
        ssize_t k = ::recv(net.client, puffer + da, n - da, MSG_DONTWAIT);
        if (k > 0) {
            da += static_cast<std::size_t>(k);
            continue;
        }
        if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return false;
        }
        pollfd p{net.client, POLLIN, 0};
        int bereit = ::poll(&p, 1, rest_ms(frist));
        if (bereit < 0 && errno == EINTR) {
            continue;
        }
        if (bereit <= 0) {
            abbrechen(net); // time-out: a late reply must not pair with a later request
            return false;
        }
    }
    return true;
}

// Reads one reply frame into net.empfangs_puffer. False when none came, it was refused or its
// payload is empty. Every read forgets the last poll's payload; aktualisiere_zustand sets it
// again once it has taken the reply.
bool empfange_nutzlast(NetworkClient& net, Uhr::time_point frist) {
    net.letzte_zustand_nutzlast.clear();
    if (net.client < 0) {
        return false;
    }
    unsigned char kopf[4];
    if (!lies_genau(net, reinterpret_cast<char*>(kopf), sizeof kopf, frist)) {
        return false;
    }
    std::uint32_t laenge = (std::uint32_t{kopf[0]} << 24) | (std::uint32_t{kopf[1]} << 16) |
                           (std::uint32_t{kopf[2]} << 8) | std::uint32_t{kopf[3]};
    if (laenge > MAX_NUTZLAST) {
        abbrechen(net); // the frame is not read, so the stream cannot be resumed
        return false;
    }
    if (laenge == 0) {
        return false;
    }
    net.empfangs_puffer.resize(laenge);
    return lies_genau(net, net.empfangs_puffer.data(), laenge, frist);
}

std::optional<Json> empfange_bis(NetworkClient& net, Uhr::time_point frist) {
    if (!empfange_nutzlast(net, frist)) {
        return std::nullopt;
    }
    return parse_json(net.empfangs_puffer);
}

// Only non-empty objects are records; any other value counts as an empty reply.
bool ist_spielstand(const std::optional<Json>& antwort) {
    return antwort && truthy(*antwort) && antwort->is_object();
}

// A request that expects a reply; the reply's time-out counts from the request.
std::optional<Json> anfrage(NetworkClient& net, const Nachricht& n) {
    auto frist = Uhr::now() + std::chrono::milliseconds(net.zeitlimit_ms);
    net.sende_nachricht(n);
    std::optional<Json> antwort = empfange_bis(net, frist);
    if (!ist_spielstand(antwort)) {
        return std::nullopt;
    }
    return antwort;
}

// A field the join reply must carry, read by lies (as_text, as_int). Nothing, with its line,
// when it is missing or of another kind (art: what it should have been, "kein Text").
template <class Lesen>
auto pflichtfeld(const Json& antwort, const std::string& schluessel, Lesen lies,
                 std::string_view art) -> decltype(lies(nullptr)) {
    const Json* feld = member(antwort, schluessel);
    if (feld == nullptr) {
        melde("Verbindungsfehler: ", "Antwort des Servers ohne \"" + schluessel + "\"");
        return std::nullopt;
    }
    auto wert = lies(feld);
    if (!wert) {
        melde("Verbindungsfehler: ",
              "\"" + schluessel + "\" in der Antwort ist " + std::string(art));
    }
    return wert;
}

// Writes one whole frame. A frame that cannot be written completely gives the connection up.
void sende_rahmen(NetworkClient& net, std::string_view puffer) {
    if (net.client < 0) {
        melde("Sende-Fehler: ", "keine Verbindung zum Server");
        return;
    }
    std::size_t gesendet = 0;
    while (gesendet < puffer.size()) {
        // MSG_NOSIGNAL: a connection the server closed gives EPIPE instead of SIGPIPE.
        ssize_t k =
            ::send(net.client, puffer.data() + gesendet, puffer.size() - gesendet, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A half-sent frame would corrupt the stream; give the connection up.
            abbrechen(net);
            melde("Sende-Fehler: ", "Zeitüberschreitung beim Senden");
            return;
        }
        if (k <= 0) {
            melde("Sende-Fehler: ", systemtext(k < 0 ? errno : EPIPE));
            return;
        }
        gesendet += static_cast<std::size_t>(k);
    }
}

} // namespace

NetworkClient::~NetworkClient() {
    if (client >= 0) {
        ::close(client);
    }
}

void NetworkClient::sende_nachricht(const Nachricht& daten) {
    sende_rahmen(*this, rahmen(schreibe_json(daten)));
}

std::optional<Json> NetworkClient::empfange_nachricht() {
    return empfange_bis(*this, Uhr::now() + std::chrono::milliseconds(zeitlimit_ms));
}

std::optional<Json> NetworkClient::verbinden(const std::string& server_ip, int port,
                                             const std::string& spieler_name) {
    if (client >= 0) {
        ::close(client);
        client = -1;
    }
    std::string fehler;
    std::optional<sockaddr_in> ziel = adresse(server_ip, port, fehler);
    if (ziel) {
        client = verbinde_socket(*ziel, zeitlimit_ms, fehler);
    }
    if (client < 0) {
        melde("Verbindungsfehler: ", fehler);
        return std::nullopt;
    }

    auto frist = Uhr::now() + std::chrono::milliseconds(zeitlimit_ms);
    sende_nachricht(beitritts_nachricht(spieler_name));
    std::optional<Json> antwort = empfange_bis(*this, frist);
    if (!antwort || !truthy(*antwort)) {
        return std::nullopt;
    }
    const Json* zustand = member(*antwort, "state");
    if (zustand == nullptr) {
        return std::nullopt; // turned away: no line
    }
    std::optional<std::string> farb_text =
        pflichtfeld(*antwort, "meine_farbe", as_text, "kein Text");
    if (!farb_text) {
        return std::nullopt;
    }
    const std::optional<std::int64_t> idx_wert =
        pflichtfeld(*antwort, "spieler_idx", as_int, "keine ganze Zahl");
    if (!idx_wert) {
        return std::nullopt;
    }
    // A join whose record is empty (or no object at all) counts as failed; the fields stay as
    // they were.
    if (!zustand->is_object() || zustand->empty()) {
        return std::nullopt;
    }
    meine_farbe = std::move(farb_text);
    mein_idx = idx_wert;
    return *zustand;
}

std::optional<Json> NetworkClient::hole_zustand() {
    return anfrage(*this, zustands_nachricht());
}

Poll NetworkClient::aktualisiere_zustand(Json& game_state) {
    auto frist = Uhr::now() + std::chrono::milliseconds(zeitlimit_ms);
    // The previous payload survives this read only here: the record in game_state is its result.
    std::string vorige;
    vorige.swap(letzte_zustand_nutzlast);
    // The poll is the same frame every time; built once.
    static const std::string ZUSTANDS_RAHMEN = rahmen(schreibe_json(zustands_nachricht()));
    sende_rahmen(*this, ZUSTANDS_RAHMEN);
    if (!empfange_nutzlast(*this, frist)) {
        letzte_zustand_nutzlast.swap(vorige); // game_state is untouched, so it still matches
        return Poll::KEINE_ANTWORT;
    }
    if (!vorige.empty() && empfangs_puffer == vorige) {
        letzte_zustand_nutzlast.swap(vorige);
        return Poll::UNVERAENDERT;
    }
    std::optional<Json> antwort = parse_json(empfangs_puffer);
    if (!ist_spielstand(antwort)) {
        letzte_zustand_nutzlast.swap(vorige);
        return Poll::KEINE_ANTWORT;
    }
    game_state = std::move(*antwort);
    // Both buffers keep their capacity: the old payload's becomes the next reply's buffer.
    letzte_zustand_nutzlast.swap(empfangs_puffer);
    empfangs_puffer.swap(vorige);
    return Poll::NEU;
}

std::optional<Json> NetworkClient::sende_chat(const std::string& text) {
    return anfrage(*this, chat_nachricht(text));
}

std::optional<Json> NetworkClient::starte_spiel() {
    return anfrage(*this, start_nachricht());
}

} // namespace zb

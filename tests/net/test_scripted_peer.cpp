// SPDX-License-Identifier: MIT
// The scripted peer itself, driven through a raw socket, so client tests can trust it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scripted_peer.h"

namespace zb::test {
namespace {

using namespace std::string_literals;

// A plain TCP socket sends frames to the scripted peer and compares the answers byte for byte,
// without the real client in between. Each exchange connects with connect_to, sends, and collects
// the answer with read_n. Expected replies are built with the same frame function the peer's
// scripts use, so the header layout is checked separately against literal bytes.
int connect_to(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Two seconds without data make recv fail, so a missing reply ends as a failed comparison
    // instead of a hanging test.
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Reads until n bytes arrived or the peer closed / timed out.
std::string read_n(int fd, std::size_t n) {
    std::string out;
    char buf[256];
    while (out.size() < n) {
        // Asking for no more than is still missing leaves the bytes of a following reply in the
        // socket for the next call.
        ssize_t k = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
        if (k <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(k));
    }
    return out;
}

TEST(ScriptedPeer, FrameHasBigEndianHeader) {
    // The length is given because the literal starts with zero bytes, which would otherwise end
    // the string at once.
    EXPECT_EQ(frame("ab"), std::string("\0\0\0\2ab", 6));
    // 0x0102 is 258 bytes; two different non-zero length bytes show the order, which a length
    // below 256 shows less fully.
    EXPECT_EQ(frame(std::string(0x0102, 'x')).substr(0, 4), std::string("\0\0\1\2", 4));
}

TEST(ScriptedPeer, DefaultResponderAnswersRequestsAndRecordsPayloads) {
    ScriptedPeer peer(default_responder());
    ASSERT_TRUE(peer.ok());
    int fd = connect_to(peer.port());
    ASSERT_GE(fd, 0);

    // Two frames in one write, the second split from its header: the peer still cuts them.
    std::string join = frame(R"({"name": "Anna"})");
    std::string state = frame(R"({"typ": "GET_STATE"})");
    std::string roll = frame(R"({"typ": "WUERFELN"})");
    // Half of the four-byte header goes along with the join. The join reply is read before the
    // rest is sent, so the peer must answer a complete frame while the next one is still partial.
    std::string both = join + state.substr(0, 2);
    ASSERT_EQ(::send(fd, both.data(), both.size(), 0), static_cast<ssize_t>(both.size()));
    std::string expected_join = frame(sample_join_reply(0).dump());
    EXPECT_EQ(read_n(fd, expected_join.size()), expected_join);
    std::string rest = state.substr(2) + roll;
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
    std::string expected_state = frame(sample_lobby_record().dump());
    EXPECT_EQ(read_n(fd, expected_state.size()), expected_state);

    // No reply to the roll is read, so nothing else here shows that it arrived; received() is
    // compared after all three payloads are in.
    ASSERT_TRUE(peer.wait_for(3));
    EXPECT_EQ(peer.received(),
              (std::vector<std::string>{R"({"name": "Anna"})", R"({"typ": "GET_STATE"})",
                                        R"({"typ": "WUERFELN"})"}));
    EXPECT_EQ(peer.connections(), 1);
    ::close(fd);
}

TEST(ScriptedPeer, ChunkedReplyThenClose) {
    PeerReply r;
    // The cut falls inside the header: two length bytes first, then the other two together with
    // the payload.
    r.chunks = {"\0\0"s, "\0\2{}"s};
    r.pause_ms = 10;
    r.close = true;
    ScriptedPeer peer([r](const std::string&) { return r; });
    int fd = connect_to(peer.port());
    ASSERT_GE(fd, 0);
    std::string f = frame("{}");
    ASSERT_EQ(::send(fd, f.data(), f.size(), 0), static_cast<ssize_t>(f.size()));
    // More than the six expected bytes are requested, so surplus data would show up in the
    // comparison.
    EXPECT_EQ(read_n(fd, 100), std::string("\0\0\0\2{}", 6)); // then end of stream
    ::close(fd);
}

} // namespace
} // namespace zb::test

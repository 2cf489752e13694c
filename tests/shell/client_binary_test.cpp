// The real client binary under Xvfb: start-up, the real loop, a join by a click on "Verbinden",
// and exit status 0 when the window is closed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_peer.h"
#include "x11_fenster.h"

namespace zb {
namespace {

using namespace std::chrono_literals;

// The full path of a program on PATH, or empty.
std::string finde_programm(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream teile(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(teile, dir, ':')) {
        const std::string voll = dir + "/" + name;
        if (!dir.empty() && ::access(voll.c_str(), X_OK) == 0) {
            return voll;
        }
    }
    return {};
}

// The client binary: ZB_CLIENT_BIN, else the zwirbelbahn beside this test program (both are
// built into the same bin/ folder).
std::string client_programm() {
    if (const char* env = std::getenv("ZB_CLIENT_BIN"); env != nullptr && *env != '\0') {
        return env;
    }
    char pfad[4096];
    const ssize_t n = ::readlink("/proc/self/exe", pfad, sizeof pfad - 1);
    if (n <= 0) {
        return {};
    }
    std::string selbst(pfad, static_cast<std::size_t>(n));
    return selbst.substr(0, selbst.rfind('/') + 1) + "zwirbelbahn";
}

// A child process that is killed and reaped when the test ends, however it ends.
struct Kind {
    pid_t pid = -1;
    ~Kind() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Exit status once the process has ended within the time, else nothing.
    std::optional<int> warte_auf_ende(std::chrono::milliseconds zeit) {
        const auto ende = std::chrono::steady_clock::now() + zeit;
        while (std::chrono::steady_clock::now() < ende) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }
};

// Starts Xvfb on a free display; gives the display name (":N") or empty.
std::string starte_xvfb(const std::string& xvfb, Kind& kind) {
    int rohr[2];
    if (::pipe(rohr) != 0) {
        return {};
    }
    kind.pid = ::fork();
    if (kind.pid == 0) {
        ::close(rohr[0]);
        const std::string fd = std::to_string(rohr[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                "-screen", "0", "1600x1200x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(rohr[1]);
    std::string nummer;
    pollfd p{rohr[0], POLLIN, 0};
    while (nummer.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        char buf[16];
        const ssize_t n = ::read(rohr[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        nummer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(rohr[0]);
    if (nummer.empty() || nummer.back() != '\n') {
        return {};
    }
    nummer.pop_back();
    return ":" + nummer;
}

// Output of a shell command.
std::string ausgabe(const std::string& befehl) {
    std::string out;
    if (FILE* f = ::popen(befehl.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            out += buf;
        }
        ::pclose(f);
    }
    return out;
}

TEST(ClientBinary, JoinsByClickAndExitsZeroWhenClosed) {
    const std::string xvfb = finde_programm("Xvfb");
    const std::string xdotool = finde_programm("xdotool");
    if (xvfb.empty() || xdotool.empty()) {
        GTEST_SKIP() << "Xvfb and xdotool are needed to drive the client window (Debian: xvfb "
                        "xdotool)";
    }
    const std::string programm = client_programm();
    const char* client = programm.c_str();
    ASSERT_EQ(::access(client, X_OK), 0) << "no client binary at " << programm;

    // The client always joins port 5555.
    test::ScriptedPeer peer(test::default_responder(), 5555);
    ASSERT_TRUE(peer.ok()) << "port 5555 on 127.0.0.1 is taken; the client only ever joins "
                              "5555, so this test needs it free";

    Kind x;
    const std::string display = starte_xvfb(xvfb, x);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.c_str(), 1);

    Kind c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::execl(client, client, static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // The window, found by the client's process id once it is mapped.
    unsigned long fenster = 0;
    const std::string suche =
        xdotool + " search --onlyvisible --pid " + std::to_string(c.pid) + " 2>/dev/null";
    for (int i = 0; i < 200 && fenster == 0; ++i) {
        fenster = std::strtoul(ausgabe(suche).c_str(), nullptr, 10);
        if (fenster == 0) {
            std::this_thread::sleep_for(50ms);
        }
    }
    ASSERT_NE(fenster, 0u) << "the client window did not appear";

    // Press on "Verbinden" (440, 420, 220 x 45), in window coordinates.
    std::this_thread::sleep_for(300ms);
    const std::string w = std::to_string(fenster);
    ASSERT_EQ(std::system((xdotool + " mousemove --window " + w + " 550 442 click 1").c_str()), 0);
    ASSERT_TRUE(peer.wait_for(2, 5000)) << "the client sent no join and poll";

    ASSERT_TRUE(test::sende_wm_delete_window(display, fenster));
    const std::optional<int> status = c.warte_auf_ende(5000ms);
    ASSERT_TRUE(status.has_value()) << "the client did not end after WM_DELETE_WINDOW";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);

    const std::vector<std::string> empfangen = peer.received();
    ASSERT_GE(empfangen.size(), 2u);
    EXPECT_EQ(empfangen[0], R"({"name": "Spieler 1"})");
    for (std::size_t i = 1; i < empfangen.size(); ++i) {
        EXPECT_EQ(empfangen[i], R"({"typ": "GET_STATE"})") << i;
    }
    EXPECT_EQ(peer.connections(), 1);
}

} // namespace
} // namespace zb

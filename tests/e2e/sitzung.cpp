// SPDX-License-Identifier: MIT
#include "sitzung.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/x11_fenster.h"

namespace zb::e2e {

using namespace std::chrono_literals;

// Prepares the surroundings of an end-to-end case and starts and closes the client in them. SetUp
// checks the tools and the port, empties the case's folder and brings up the display;
// starte_client needs all of that and leaves fenster_ for input, screenshots and the final close.
// Whether the port is free is found out by really binding and listening on it, then closing the
// socket again.
bool port_5555_frei() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Without SO_REUSEADDR, connections of an earlier run still in TIME_WAIT could make the port
    // look taken.
    int eins = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &eins, sizeof eins);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5555);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool frei =
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return frei;
}

void E2e::SetUp() {
    // Screenshots go through libX11 itself; these programs run the display and the input.
    const std::string fehlt = test::fehlende_werkzeuge(
        {{"Xvfb", "xvfb"}, {"xdotool", "xdotool"}, {"xmodmap", "x11-xserver-utils"}});
    if (!fehlt.empty()) {
        ZB_WERKZEUG_FEHLT(fehlt);
    }
    xdotool_ = test::finde_programm("xdotool");
    const std::string xvfb = test::finde_programm("Xvfb");
    const std::string xmodmap = test::finde_programm("xmodmap");
    // Comes before the folder is emptied, so a case that stops here keeps the screenshots of its
    // previous run.
    ASSERT_TRUE(port_5555_frei())
        << "port 5555 on 127.0.0.1 is taken: the client only ever joins 5555, so the "
           "end-to-end tests need it free (stop the other server or run the suite in its own "
           "network namespace)";

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Only the case name enters the path, so cases of the same name in different suites would
    // share, and empty, one folder.
    ordner_ = std::string(ZB_BUILD_DIR) + "/e2e-shots/" + info->name();
    std::filesystem::remove_all(ordner_);
    std::filesystem::create_directories(ordner_);

    // The display must be up and in DISPLAY before xmodmap runs below, since std::system passes on
    // this process's environment.
    display_ = test::starte_xvfb(xvfb, xvfb_);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display_.c_str(), 1);
    // A real key for ä: xdotool's own temporary remapping loses it before SDL reads the map.
    ASSERT_EQ(std::system((xmodmap + " -e 'keycode 48 = adiaeresis Adiaeresis'").c_str()), 0);
}

// A failed ASSERT only returns from this method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
// stop as well.
void E2e::starte_client() {
    const std::string client = test::client_programm();
    ASSERT_EQ(::access(client.c_str(), X_OK), 0) << "no client binary at " << client;
    ASSERT_TRUE(test::starte(client_, client, {},
                             {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=disk",
                              "SDL_DISKAUDIOFILE=" + ordner_ + "/audio.raw", "LANG=C.UTF-8",
                              "DISPLAY=" + display_},
                             ordner_ + "/client.log"));
    const unsigned long id = finde_fenster(xdotool_, client_.pid, 20s);
    ASSERT_NE(id, 0u) << "the client window did not appear; see " << ordner_ << "/client.log";
    // Set only once the window is found; until then fenster_ stays null, which
    // schliesse_und_erwarte_status_0 checks.
    fenster_ = std::make_unique<Fenster>(display_, xdotool_, id);
}

// A picture that cannot be saved, an empty one included, marks the case as failed but lets it go
// on.
void E2e::bewahre(const Bild& bild, const std::string& name) const {
    EXPECT_TRUE(speichere_png(bild, ordner_ + "/" + name + ".png")) << name;
}

void E2e::schliesse_und_erwarte_status_0() {
    ASSERT_TRUE(fenster_);
    ASSERT_TRUE(client_.laeuft()) << "the client ended before its window was closed";
    ASSERT_TRUE(test::sende_wm_delete_window(display_, fenster_->id()));
    const std::optional<int> status = client_.warte_auf_ende(20s);
    ASSERT_TRUE(status.has_value()) << "the client did not end after WM_DELETE_WINDOW";
    // The status is in wait() form: 256 means exit code 1, while 9 means ended by signal 9.
    // WEXITSTATUS has a meaning only when WIFEXITED holds.
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

} // namespace zb::e2e

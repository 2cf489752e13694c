// SPDX-License-Identifier: MIT
// The real client binary under Xvfb: start-up, the real loop, a join by a click on "Verbinden",
// and exit status 0 when the window is closed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scripted_peer.h"
#include "support/x11_fenster.h"
#include "support/x_sitzung.h"

namespace zb {
namespace {

using namespace std::chrono_literals;

TEST(ClientBinary, JoinsByClickAndExitsZeroWhenClosed) {
    const std::string fehlt = test::fehlende_werkzeuge({{"Xvfb", "xvfb"}, {"xdotool", "xdotool"}});
    if (!fehlt.empty()) {
        ZB_WERKZEUG_FEHLT(fehlt);
    }
    const std::string xvfb = test::finde_programm("Xvfb");
    const std::string xdotool = test::finde_programm("xdotool");
    const std::string programm = test::client_programm();
    ASSERT_EQ(::access(programm.c_str(), X_OK), 0) << "no client binary at " << programm;

    // The client always joins port 5555.
    test::ScriptedPeer peer(test::default_responder(), 5555);
    ASSERT_TRUE(peer.ok()) << "port 5555 on 127.0.0.1 is taken; the client only ever joins "
                              "5555, so this test needs it free";

    test::Kind x;
    const std::string display = test::starte_xvfb(xvfb, x);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.c_str(), 1);

    test::Kind c;
    ASSERT_TRUE(test::starte(c, programm, {}, {"SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}));

    // The window, found by the client's process id once it is mapped.
    unsigned long fenster = 0;
    const std::string suche =
        xdotool + " search --onlyvisible --pid " + std::to_string(c.pid) + " 2>/dev/null";
    for (int i = 0; i < 200 && fenster == 0; ++i) {
        fenster = std::strtoul(test::ausgabe(suche).c_str(), nullptr, 10);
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

// Without the audio output in its exact format the client does not start: it names what failed
// and ends with a failure status before any window opens. (The disk driver cannot open its
// output file in a folder that does not exist.)
TEST(ClientBinary, EndsWithAMessageWhenTheAudioOutputCannotBeOpened) {
    const std::string programm = test::client_programm();
    ASSERT_EQ(::access(programm.c_str(), X_OK), 0) << "no client binary at " << programm;
    const std::string log = ::testing::TempDir() + "audio_fehlt.log";
    test::Kind c;
    ASSERT_TRUE(test::starte(c, programm, {},
                             {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk",
                              "SDL_DISKAUDIOFILE=/nonexistent/zwirbelbahn/audio.raw"},
                             log));
    const std::optional<int> status = c.warte_auf_ende(10000ms);
    ASSERT_TRUE(status.has_value()) << "the client started without its audio output";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), EXIT_FAILURE);
    std::ifstream f(log);
    const std::string ausgabe((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(ausgabe.find("Audioausgabe (44100 Hz, 16 Bit, Stereo, Puffer 512) fehlgeschlagen"),
              std::string::npos)
        << ausgabe;
}

// With no display to reach, SDL would fall back to its offscreen driver and the client would run
// with no window until killed; it ends with a message instead. A video driver chosen through
// SDL_VIDEODRIVER still runs without DISPLAY or WAYLAND_DISPLAY (empty values count as unset).
TEST(ClientBinary, WithoutADisplayEndsWithAMessageUnlessADriverIsChosen) {
    const std::string programm = test::client_programm();
    ASSERT_EQ(::access(programm.c_str(), X_OK), 0) << "no client binary at " << programm;
    struct Fall {
        const char* name;
        std::vector<std::string> umgebung;
        bool startet;
    };
    const std::vector<Fall> faelle = {
        {"no display", {"SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY="}, false},
        {"offscreen chosen", {"SDL_VIDEODRIVER=offscreen", "DISPLAY=", "WAYLAND_DISPLAY="}, true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        const std::string log = ::testing::TempDir() + "anzeige_fehlt.log";
        std::vector<std::string> umgebung = f.umgebung;
        umgebung.push_back("SDL_AUDIODRIVER=dummy");
        test::Kind c;
        ASSERT_TRUE(test::starte(c, programm, {}, umgebung, log));
        // The check comes before SDL starts: a client that fails ends within milliseconds.
        const std::optional<int> status = c.warte_auf_ende(f.startet ? 2000ms : 10000ms);
        const std::string ausgabe = test::lies_datei(log);
        if (f.startet) {
            EXPECT_FALSE(status.has_value()) << "ended with status " << *status << ": " << ausgabe;
            continue;
        }
        ASSERT_TRUE(status.has_value()) << "the client runs without a display";
        EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
        EXPECT_EQ(WEXITSTATUS(*status), EXIT_FAILURE);
        EXPECT_NE(ausgabe.find("Keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt"),
                  std::string::npos)
            << ausgabe;
    }
}

} // namespace
} // namespace zb

// SPDX-License-Identifier: MIT
// A whole game as a player meets it: the real client in an X window against the real server
// with three bots. Name and host are typed, "Verbinden" and "Spiel Starten" are clicked, a chat
// line is sent, the die and the player's own pieces are clicked until the result shows, and the
// window is closed. Screenshots and logs stay in <build>/e2e-shots/FullGameAgainstBots.
//
// With ZB_SCREENSHOT_OUT=path the case also writes a screenshot of the game in progress there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "brett_sicht.h"
#include "fenster_treiber.h"
#include "shared/brett.h"
#include "sitzung.h"

namespace zb::e2e {
namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;

// The dimmed board: the board square's white strip at the bottom right reads 75, 75, 75.
bool ergebnis_sichtbar(const Bild& b) {
    return b.at(796, 796) == Rgb{75, 75, 75};
}

// The cells of GELB's pieces at rest, most advanced first: goal lane from the inside, then the
// track backwards from the field before the goal lane, then the yard.
std::vector<Punkt> eigene_figuren(const Bild& b) {
    std::vector<Zelle> reihe;
    for (int i = 3; i >= 0; --i) {
        reihe.push_back(ZIEL_HAAEUSER[0][i]);
    }
    for (int i = SPUR_LAENGE - 1; i >= 0; --i) {
        reihe.push_back(LAUFWECKS_RASTER[i]);
    }
    for (const Zelle& z : START_HAAEUSER[0]) {
        reihe.push_back(z);
    }
    std::vector<Punkt> gefunden;
    for (const Zelle& z : reihe) {
        if (figur_auf(b, z, GELB)) {
            gefunden.push_back(mitte(z));
        }
    }
    return gefunden;
}

// No piece is gliding: all sixteen rest on cells.
bool alle_in_ruhe(const Bild& b) {
    int n = 0;
    for (int c = 0; c < 4; ++c) {
        for (int f = 0; f < 4; ++f) {
            for (const Zelle& z : {START_HAAEUSER[f][0], START_HAAEUSER[f][1], START_HAAEUSER[f][2],
                                   START_HAAEUSER[f][3], ZIEL_HAAEUSER[f][0], ZIEL_HAAEUSER[f][1],
                                   ZIEL_HAAEUSER[f][2], ZIEL_HAAEUSER[f][3]}) {
                n += figur_auf(b, z, FARBEN[c]) ? 1 : 0;
            }
        }
        for (const Zelle& z : LAUFWECKS_RASTER) {
            n += figur_auf(b, z, FARBEN[c]) ? 1 : 0;
        }
    }
    return n == 16;
}

// The die's face value from its pips, 0 when the pips form no face.
int augenzahl(const Bild& b) {
    const int sp[3] = {920, 945, 970};
    const int ze[3] = {355, 380, 405};
    int maske = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (b.at(sp[c], ze[r]) == SCHWARZ) {
                maske |= 1 << (r * 3 + c);
            }
        }
    }
    // Bits: row * 3 + column, rows top to bottom.
    const int augen[7] = {0, 0x010, 0x101, 0x111, 0x145, 0x155, 0x16d};
    for (int w = 1; w <= 6; ++w) {
        if (augen[w] == maske) {
            return w;
        }
    }
    return 0;
}

// Counts the samples of the step sound's start in one channel of the captured output.
int schritt_sound_anfaenge(const std::string& roh) {
    const std::int16_t anfang[] = {0, 1775, 3534, 5268, 6967, 8624, 10231, 11779};
    const std::size_t frames = roh.size() / 4;
    std::vector<std::int16_t> links(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        std::memcpy(&links[i], roh.data() + i * 4, 2);
    }
    int treffer = 0;
    for (std::size_t i = 0; i + std::size(anfang) <= frames; ++i) {
        if (std::equal(std::begin(anfang), std::end(anfang), links.begin() + i)) {
            ++treffer;
        }
    }
    return treffer;
}

struct Stelle {
    const char* was;
    int x;
    int y;
    Rgb farbe;
};

void pruefe_stellen(const Bild& b, const std::vector<Stelle>& stellen, const char* bildname) {
    for (const Stelle& s : stellen) {
        EXPECT_EQ(text(b.at(s.x, s.y)), text(s.farbe))
            << bildname << ": " << s.was << " at " << s.x << "," << s.y;
    }
}

class FullGame : public E2e {};

TEST_F(FullGame, AgainstBots) {
    // The server: loopback only, fast bots, a fixed seed, no turn timeout in practice, and a
    // state file of its own (every action of the game is written there).
    test::Kind server;
    const std::string server_log = ordner_ + "/server.log";
    ASSERT_TRUE(test::starte(server, test::server_programm(),
                             {"--listen", "127.0.0.1", "--port", "5555", "--bot-delay-ms", "10",
                              "--turn-timeout-s", "600", "--seed", "20261217", "--state",
                              ordner_ + "/state.sqlite3"},
                             {}, server_log));
    ASSERT_TRUE(warte_bis(
        [&] { return lies_datei(server_log).find("listening") != std::string::npos; }, 20s))
        << "the server did not start listening on 127.0.0.1:5555:\n"
        << lies_datei(server_log);

    ASSERT_NO_FATAL_FAILURE(starte_client());
    Fenster& f = *fenster_;

    // Menu: the name field's default text and the host field's default are replaced by typing.
    Bild menue;
    ASSERT_TRUE(warte_bis(
        [&] {
            menue = f.bild();
            return menue.zaehle_dunkel(350, 180, 400, 50) > 50; // the title's ink
        },
        20s))
        << "no menu title";
    ASSERT_TRUE(f.klicke(550, 320));
    ASSERT_TRUE(f.taste("BackSpace", 12));
    ASSERT_TRUE(f.tippe("Bär"));
    ASSERT_TRUE(f.klicke(550, 380));
    ASSERT_TRUE(f.taste("BackSpace", 30));
    ASSERT_TRUE(f.tippe("127.0.0.1"));
    bewahre(f.bild(), "1-menu");
    ASSERT_TRUE(f.klicke(550, 442)); // "Verbinden"

    // Lobby: four cards in turn order; this player's seat says "DU (Mensch)", the others are
    // bots.
    Bild lobby;
    ASSERT_TRUE(warte_bis(
        [&] {
            lobby = f.bild();
            return lobby.at(385, 447) == BLAU;
        },
        20s))
        << "no lobby cards; see " << ordner_;
    bewahre(lobby, "2-lobby");
    for (int i = 0; i < 4; ++i) {
        const int y = 140 + 90 * i;
        SCOPED_TRACE("card " + std::to_string(i));
        pruefe_stellen(lobby,
                       {{"disc", 385, y + 37, FARBEN[i]},
                        {"disc outline", 385, y + 37 - 17, SCHWARZ},
                        {"card", 720, y + 10, WEISS},
                        {"card border", 350, y + 37, Rgb{210, 220, 230}},
                        {"between cards", 550, y + 80, HINTERGRUND}},
                       "lobby");
        EXPECT_GT(lobby.zaehle_dunkel(425, y + 15, 150, 22, 80), 20) << "name ink";
        const Rgb status = i == 0 ? GRUEN : Rgb{140, 150, 160};
        EXPECT_GT(lobby.zaehle(425, y + 42, 150, 20, status), 5) << "status line";
    }
    EXPECT_NE(lies_datei(server_log).find("join \"Bär\""), std::string::npos)
        << "the typed name did not reach the server intact:\n"
        << lies_datei(server_log);

    const auto beginn = Uhr::now();
    ASSERT_TRUE(f.klicke(550, 565)); // "Spiel Starten"

    // The game's first screen: every piece at home, GELB (this player) on turn.
    Bild start;
    ASSERT_TRUE(warte_bis(
        [&] {
            start = f.bild();
            return start.at(1050, 200) == SIDEBAR_BG && am_zug(start, GELB);
        },
        20s))
        << "no game screen";
    bewahre(start, "3-game");
    std::vector<Stelle> brett = {
        {"board square, centre cell", 396, 396, WEISS},
        {"board square, bottom right strip", 796, 796, WEISS},
        {"start field GELB (track 0)", 36, 324, GELB},
        {"start field GRUEN (track 10)", 468, 36, GRUEN},
        {"start field ROT (track 20)", 756, 468, ROT},
        {"start field BLAU (track 30)", 324, 756, BLAU},
        {"track 1, white", 108, 324, WEISS},
        {"track 1, grey ring", 108, 324 - 29, Rgb{180, 190, 200}},
        {"track 25, white", 468, 540, WEISS},
        {"track 25, grey ring", 468 + 29, 540, Rgb{180, 190, 200}},
        {"goal lane GELB, 1st", 108, 396, GELB},
        {"goal lane GRUEN, 4th", 396, 324, GRUEN},
        {"goal lane ROT, 2nd", 612, 396, ROT},
        {"goal lane BLAU, 3rd", 396, 540, BLAU},
        {"yard field GRUEN around its piece", 684, 36 - 27, GRUEN},
        {"piece GRUEN, dark ring", 684, 36 - 23, SCHWARZ},
        {"piece ROT, highlight dot", 756 - 4, 756 - 4, WEISS},
        {"piece ROT, fill", 756, 756, ROT},
        {"piece BLAU, fill", 36, 684, BLAU},
        {"piece GELB on turn, ring in its own colour", 36, 36 - 23, GELB},
        {"sidebar", 1050, 200, SIDEBAR_BG},
        {"separator", 801, 400, Rgb{200, 210, 220}},
        {"die face", 945, 345, WEISS},
        {"die border", 945, 336, SCHWARZ},
        {"die shadow", 945, 428, Rgb{200, 200, 200}},
        {"chat panel", 1060, 710, WEISS},
    };
    pruefe_stellen(start, brett, "game");
    for (int c = 0; c < 4; ++c) {
        for (const Zelle& z : START_HAAEUSER[c]) {
            EXPECT_TRUE(figur_auf(start, z, FARBEN[c])) << "piece at home " << c;
        }
    }
    EXPECT_GT(start.zaehle(820, 20, 200, 24, GELB), 20) << "own-colour line";
    EXPECT_GE(augenzahl(start), 1) << "the die shows no face";

    // A chat line: the panel gains ink, and the input is empty again.
    ASSERT_TRUE(f.klicke(945, 747));
    ASSERT_TRUE(f.tippe("Hallo zusammen"));
    ASSERT_TRUE(f.taste("Return"));
    Bild chat;
    const int tinte_vorher = start.zaehle_dunkel(815, 500, 260, 220);
    EXPECT_TRUE(warte_bis(
        [&] {
            chat = f.bild();
            return chat.zaehle_dunkel(815, 500, 260, 220) > tinte_vorher + 100 &&
                   chat.zaehle_dunkel(820, 735, 250, 25) == 0;
        },
        20s))
        << "the chat line did not show, or the input kept its text";
    bewahre(chat, "4-chat");

    // Play: on GELB's turn click the die, then every own piece, most advanced first. The
    // server takes the roll and the first legal move and ignores the rest.
    const char* readme_bild = std::getenv("ZB_SCREENSHOT_OUT");
    bool readme_gespeichert = false;
    int zuege = 0;
    Bild b;
    const bool fertig = warte_bis(
        [&] {
            b = f.bild();
            if (b.leer() || ergebnis_sichtbar(b)) {
                return !b.leer();
            }
            if (!am_zug(b, GELB)) {
                return false;
            }
            const std::vector<Punkt> eigene = eigene_figuren(b);
            const int draussen = static_cast<int>(std::count_if(
                eigene.begin(), eigene.end(), [](Punkt p) { return !(p.x <= 108 && p.y <= 108); }));
            if (!readme_gespeichert && draussen >= 2 && alle_in_ruhe(b)) {
                bewahre(b, "5-playing");
                if (readme_bild != nullptr && *readme_bild != '\0') {
                    EXPECT_TRUE(speichere_png(b, readme_bild)) << readme_bild;
                }
                readme_gespeichert = true;
            }
            std::vector<std::pair<int, int>> klicks = {{945, 380}};
            for (const Punkt& p : eigene) {
                klicks.emplace_back(p.x, p.y);
            }
            f.klicke(klicks);
            ++zuege;
            return false;
        },
        420s, 10ms);
    const double sekunden = std::chrono::duration<double>(Uhr::now() - beginn).count();
    bewahre(b, "6-result");
    ASSERT_TRUE(fertig) << "the game did not end within 420 s (" << zuege
                        << " rounds of clicks); last screen in " << ordner_;
    std::printf("e2e: a whole game against bots took %.1f s (%d rounds of clicks)\n", sekunden,
                zuege);
    RecordProperty("game_seconds", std::to_string(sekunden));
    EXPECT_TRUE(readme_gespeichert) << "never saw two own pieces on the board";

    // The result: dimmed board, the box with its title and four placing lines, each in the
    // colour of one seat, every seat once; the sidebar undimmed, saying the game is over.
    pruefe_stellen(b,
                   {{"dimmed board", 796, 796, Rgb{75, 75, 75}},
                    {"dimmed board, empty cell [10, 3]", 756, 252, Rgb{75, 75, 75}},
                    {"box", 400, 620, WEISS},
                    {"box outline", 151, 400, ACCENT_BLUE},
                    {"sidebar", 1050, 200, SIDEBAR_BG}},
                   "result");
    EXPECT_GT(b.zaehle_dunkel(150, 175, 500, 50, 80), 100) << "title ink";
    std::vector<int> gesehen;
    for (int zeile = 0; zeile < 4; ++zeile) {
        for (int c = 0; c < 4; ++c) {
            if (b.zaehle(200, 260 + 60 * zeile, 440, 30, FARBEN[c]) > 20) {
                gesehen.push_back(c);
            }
        }
    }
    std::sort(gesehen.begin(), gesehen.end());
    EXPECT_EQ(gesehen, (std::vector<int>{0, 1, 2, 3})) << "placing line colours";
    EXPECT_GT(b.zaehle(820, 50, 200, 24, ROT), 20) << "\"SPIEL BEENDET\" line";
    EXPECT_NE(lies_datei(server_log).find("finish:"), std::string::npos);

    schliesse_und_erwarte_status_0();

    // Every move played the step sound; at full volume a play that starts alone comes out
    // sample for sample.
    const std::string roh = lies_datei(ordner_ + "/audio.raw");
    EXPECT_GT(schritt_sound_anfaenge(roh), 0)
        << "the step sound's first samples are not in the captured output (" << roh.size()
        << " bytes)";
}

} // namespace
} // namespace zb::e2e

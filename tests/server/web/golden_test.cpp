// SPDX-License-Identifier: MIT
// Every JSON answer of the record and of the live side, byte for byte as recorded in
// tests/server/web/golden/: a change to how the answers are made must not change a byte of them.
//
// The fixture is fixed: 52 finished games played by the manager from fixed seeds on a fixed
// wall clock and written to a state file (the analyses of the games replayed here written with
// them, so that none is made while the test asks), one of them with a log the rules refuse and
// one with a packed log cut short; and, on a server without a state file, a game still running
// and one played to its end from a fixed seed, whose log times and running seconds come from the
// wall clock and are set to 0 before the comparison.
//
// To record the files again (after a change that is meant to change the answers, or new weights
// of the evaluation, which the chances come from): ZB_GOLDEN_NEU=1 test_server_web
// --gtest_filter='Golden.*', then look at the difference in git before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "server/speicher/gespielt.h"
#include "server/speicher/zustands_datei.h"
#include "server/spiel/analyse.h"
#include "server/test_netz.h"
#include "server/web/web_helfer.h"

namespace zb::test {
namespace {

using server::PartieNr;

constexpr std::int64_t ANFANG_MS = 1'766'000'000'000;
// More than a page (50) of finished games, and of a bot level's games: the cursors show.
constexpr PartieNr SPIELE = 52;
constexpr PartieNr VERWEIGERT = 3; // its first move ends a field further than the roll allows
constexpr PartieNr UNLESBAR = 4;   // its packed log is cut short by a byte

// Names with what JSON must escape and what it must carry through: quotes, a backslash,
// characters beyond ASCII of two and four bytes.
const std::string NAMEN[] = {"Anna", "Zoë \"Z\" 100%/x\\", "Ünal 🎲 <b>&"};

std::string lies(const std::string& pfad) {
    std::ifstream f(pfad, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The body of the answer to GET `pfad`, which must be a 200.
std::string koerper(std::uint16_t port, const std::string& pfad) {
    const std::string a = antwort(port, get(pfad));
    EXPECT_EQ(status_zeile(a), "HTTP/1.1 200 OK") << pfad;
    const auto k = a.find("\r\n\r\n");
    return k == std::string::npos ? std::string() : a.substr(k + 4);
}

// A name as a path segment.
std::string prozent(const std::string& name) {
    static const char* HEX = "0123456789ABCDEF";
    std::string aus;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            aus += static_cast<char>(c);
        } else {
            aus += '%';
            aus += HEX[c >> 4];
            aus += HEX[c & 15];
        }
    }
    return aus;
}

// The wall clock's traces in the answers of the server without a file.
std::string ohne_uhr(const std::string& text) {
    static const std::regex zeit(R"re("(zeit_ms|seit_s)":[0-9]+)re");
    return std::regex_replace(text, zeit, "\"$1\":0");
}

// The cursor an answer names for its next page.
std::string weiter(const std::string& text) {
    const Json j = Json::parse(text, nullptr, false);
    return j.is_object() && j["weiter"].is_string() ? j["weiter"].get<std::string>() : "";
}

class Golden : public MitZustandsDatei {
  protected:
    Golden() : MitZustandsDatei("golden", "state.sqlite3") {}

    // Compares `text` with the golden file `name`, or records it there under ZB_GOLDEN_NEU.
    void vergleiche(const std::string& name, const std::string& text) {
        SCOPED_TRACE(name);
        const std::string pfad = std::string(ZB_GOLDEN_ORDNER) + "/" + name + ".json";
        if (std::getenv("ZB_GOLDEN_NEU")) {
            std::ofstream(pfad, std::ios::binary) << text;
            return;
        }
        ASSERT_TRUE(std::filesystem::exists(pfad)) << pfad << " is missing: see the comment on top";
        EXPECT_EQ(text, lies(pfad));
    }

    server::Einstellungen mit_datei() const {
        server::Einstellungen e = LaufenderServer::schnell();
        e.zustand_datei = datei_;
        e.beendete_behalten_tage = 100000; // the fixed clock lies in the past
        return e;
    }

    // The finished games, one started every ten minutes; the analyses of the first four.
    void schreibe_spiele() {
        server::Geladen geladen;
        auto speicher = oeffne(geladen);
        ASSERT_TRUE(speicher);
        for (PartieNr n = 1; n <= SPIELE; ++n) {
            const server::Partie p =
                gespielte_partie(static_cast<std::uint64_t>(100 + n), n, ANFANG_MS + n * 600'000,
                                 NAMEN[static_cast<std::size_t>(n - 1) % std::size(NAMEN)]);
            ASSERT_TRUE(p.spiel.beendet);
            std::string fehler;
            ASSERT_TRUE(speicher->schreibe(p, fehler)) << fehler;
            if (n <= UNLESBAR) {
                server::Analyselauf lauf =
                    server::beginne_analyse(zb::test::test_netz(), p.protokoll);
                while (!server::analysiere_weiter(zb::test::test_netz(), lauf, 1000)) {
                }
                ASSERT_TRUE(lauf.fehler.empty()) << lauf.fehler;
                if (n == 1) {
                    ASSERT_FALSE(lauf.ergebnis.patzer.empty()) << "the replay shows no blunder";
                }
                ASSERT_TRUE(speicher->schreibe_analyse(n, lauf.ergebnis, fehler)) << fehler;
            }
        }
        speicher.reset();
        aendere_protokoll(VERWEIGERT, [](std::vector<server::Aktion>& log) {
            for (server::Aktion& a : log) {
                if (a.art == server::Aktion::Art::Zug) {
                    a = server::Aktion::zug(a.zeit_ms, a.farbe, a.figur(), a.von(), a.nach() + 1);
                    return;
                }
            }
        });
        sql("UPDATE ablauf SET daten = substr(daten, 1, length(daten) - 1) WHERE partie = " +
            std::to_string(UNLESBAR));
    }
};

TEST_F(Golden, DasArchivAntwortetWieAufgezeichnet) {
    schreibe_spiele();
    web::WebEinstellungen ohne_grenze;
    ohne_grenze.teuer_vorrat = 1e9;
    LaufenderWeb w(ohne_grenze, mit_datei());
    const std::uint16_t port = w.http_port();
    vergleiche("protokoll_analyse", koerper(port, "/api/spiel/1/protokoll"));
    vergleiche("protokoll_verweigert", koerper(port, "/api/spiel/3/protokoll"));
    vergleiche("protokoll_unlesbar", koerper(port, "/api/spiel/4/protokoll"));
    vergleiche("rangliste", koerper(port, "/api/rangliste"));
    for (std::size_t i = 0; i < std::size(NAMEN); ++i) {
        vergleiche("spieler_" + std::to_string(i),
                   koerper(port, "/api/spieler/" + prozent(NAMEN[i])));
    }
    const std::string bot = koerper(port, "/api/spieler/Bot%20(normal)");
    vergleiche("spieler_bot", bot);
    ASSERT_FALSE(weiter(bot).empty()) << "a bot level's games fill more than a page";
    vergleiche("spieler_bot_weiter",
               koerper(port, "/api/spieler/Bot%20(normal)?vor=" + weiter(bot)));
    const std::string beendete = koerper(port, "/api/beendete");
    vergleiche("beendete", beendete);
    ASSERT_FALSE(weiter(beendete).empty()) << "the games fill more than a page";
    vergleiche("beendete_weiter", koerper(port, "/api/beendete?vor=" + weiter(beendete)));
    vergleiche("beendete_vor_ms",
               koerper(port, "/api/beendete?vor=" + std::to_string(ANFANG_MS + 10 * 600'000)));
    vergleiche("spiele_leer", koerper(port, "/api/spiele"));
}

// Live play on a server without a state file: a game running (its human has rolled and is to
// move), one played to its end by the turn time-out; the human of each stays, so the server
// holds both.
TEST_F(Golden, LaufendeUndBeendeteSpieleAntwortenWieAufgezeichnet) {
    LaufenderWeb laufend;
    Klient anna(laufend.spiel_port());
    anna.tritt_bei(NAMEN[1]);
    anna.frage(R"({"typ": "START_GAME"})");
    anna.frage(R"({"typ": "CHAT", "text": "geheim"})");
    anna.sende(R"({"typ": "WUERFELN"})");
    anna.frage(R"({"typ": "GET_STATE"})");
    vergleiche("laufend_spiel", ohne_uhr(koerper(laufend.http_port(), "/api/spiel/1")));
    vergleiche("laufend_protokoll",
               ohne_uhr(koerper(laufend.http_port(), "/api/spiel/1/protokoll")));
    vergleiche("laufend_spiele", ohne_uhr(koerper(laufend.http_port(), "/api/spiele")));

    server::Einstellungen e = LaufenderServer::schnell();
    e.vorgaben.zug_frist_ms = 1;
    LaufenderWeb beendet({}, e);
    Klient bernd(beendet.spiel_port());
    bernd.tritt_bei(NAMEN[2]);
    bernd.frage(R"({"typ": "START_GAME"})");
    ASSERT_TRUE(warte_auf_spielende(bernd));
    vergleiche("beendet_spiel", ohne_uhr(koerper(beendet.http_port(), "/api/spiel/1")));
    vergleiche("beendet_protokoll",
               ohne_uhr(koerper(beendet.http_port(), "/api/spiel/1/protokoll")));
}

} // namespace
} // namespace zb::test

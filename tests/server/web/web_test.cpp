// SPDX-License-Identifier: MIT
// The web side over real sockets: the request limits, the live streams and their resumption, a
// live reader that does not read, the list that keeps a finished game for a while, and the
// record: replays of logs from memory and from the state file, ratings and player pages.
#include <atomic>
#include <gtest/gtest.h>
#include <map>
#include <new>
#include <set>
#include <stdexcept>

#include "server/speicher/zustands_datei.h"
#include "server/spiel/bewertung.h"
#include "server/spiel/regeln.h"
#include "server/test_netz.h"
#include "server/web/web_helfer.h"

namespace zb::test {
namespace {

// The data of the last complete event in a stream read so far.
std::string letzte_daten(const std::string& strom) {
    auto ende = strom.rfind("\n\n");
    auto anfang = strom.rfind("data: ", ende);
    if (ende == std::string::npos || anfang == std::string::npos) {
        return {};
    }
    return strom.substr(anfang + 6, ende - anfang - 6);
}

std::string letzte_id(const std::string& strom) {
    auto anfang = strom.rfind("id: ");
    if (anfang == std::string::npos) {
        return {};
    }
    return strom.substr(anfang + 4, strom.find('\n', anfang) - anfang - 4);
}

TEST(Web, AnfragenAusserhalbDerRegelnBekommenIhrenStatus) {
    LaufenderWeb w;
    struct Fall {
        std::string anfrage;
        std::string status;
        web::Abweisung gezaehlt; // Anzahl: none
    };
    const std::string gross(9000, 'a');
    const Fall faelle[] = {
        {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhallo",
         "HTTP/1.1 405 Method Not Allowed", web::Abweisung::Methode},
        {"DELETE /api/spiele HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed", web::Abweisung::Methode},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\nhallo",
         "HTTP/1.1 413 Payload Too Large", web::Abweisung::MitKoerper},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", web::Abweisung::MitKoerper},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Viel: " + gross + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", web::Abweisung::KopfZuGross},
        {"HALLO WELT\r\n\r\n", "HTTP/1.1 400 Bad Request", web::Abweisung::Fehlerhaft},
        {get("/nichts"), "HTTP/1.1 404 Not Found", web::Abweisung::Anzahl},
        {get("/spiel/1"), "HTTP/1.1 404 Not Found", web::Abweisung::Anzahl},
        {get("/spiel/0"), "HTTP/1.1 404 Not Found", web::Abweisung::Anzahl},
        {get("/spiel/-1"), "HTTP/1.1 404 Not Found", web::Abweisung::Anzahl},
        {get("/api/spiel/01"), "HTTP/1.1 404 Not Found", web::Abweisung::Anzahl},
        {get("/api/spiel/99999999999999999999"), "HTTP/1.1 404 Not Found", web::Abweisung::Anzahl},
        {get("/live/spiel/abc"), "HTTP/1.1 404 Not Found", web::Abweisung::Anzahl},
        {get("/?x=1"), "HTTP/1.1 200 OK", web::Abweisung::Anzahl},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.anfrage.substr(0, 40));
        const auto vorher = f.gezaehlt == web::Abweisung::Anzahl ? 0 : w.abgewiesen(f.gezaehlt);
        std::string a = antwort(w.http_port(), f.anfrage);
        EXPECT_EQ(status_zeile(a), f.status);
        // Every answer, refusals too, carries the policy that keeps player names inert.
        EXPECT_NE(a.find("Content-Security-Policy: default-src 'none'; script-src 'self'"),
                  std::string::npos);
        EXPECT_NE(a.find("X-Content-Type-Options: nosniff"), std::string::npos);
        if (f.status.find("405") != std::string::npos) {
            EXPECT_NE(a.find("Allow: GET, HEAD"), std::string::npos);
        }
        if (f.gezaehlt != web::Abweisung::Anzahl) {
            EXPECT_EQ(w.abgewiesen(f.gezaehlt), vorher + 1);
        }
    }
}

TEST(Web, HeadGibtDieLaengeOhneKoerper) {
    LaufenderWeb w;
    std::string voll = antwort(w.http_port(), get("/"));
    std::string kopf =
        antwort(w.http_port(), "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    auto laenge = [](const std::string& a) {
        auto i = a.find("Content-Length: ");
        return a.substr(i, a.find("\r\n", i) - i);
    };
    EXPECT_EQ(status_zeile(kopf), "HTTP/1.1 200 OK");
    EXPECT_EQ(laenge(kopf), laenge(voll));
    EXPECT_EQ(kopf.substr(kopf.find("\r\n\r\n") + 4), "");
    EXPECT_GT(voll.size(), kopf.size());
}

TEST(Web, EinKopfDerNichtFertigWirdGehtNachDerFrist) {
    web::WebEinstellungen e;
    e.kopf_frist = std::chrono::milliseconds(300);
    LaufenderWeb w(e);
    Verbindung langsam(w.http_port());
    langsam.sende("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    EXPECT_TRUE(langsam.geschlossen(3000));
    EXPECT_EQ(w.abgewiesen(web::Abweisung::Zeitablauf), 1u);
    // Kept alive between requests, a connection is served again within the time.
    Verbindung zwei(w.http_port());
    zwei.sende("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    zwei.lies_bis("</html>");
    zwei.sende(get("/api/spiele"));
    EXPECT_NE(zwei.lies_bis("{\"spiele\":[],\"weitere\":0}").find("{\"spiele\":[],\"weitere\":0}"),
              std::string::npos);
}

TEST(Web, VerbindungenJeNetzUndInsgesamtBegrenzt) {
    web::WebEinstellungen e;
    e.max_pro_netz = 2;
    e.max_klienten = 3;
    LaufenderWeb w(e);
    Verbindung a(w.http_port(), "127.0.0.1");
    Verbindung b(w.http_port(), "127.0.0.1");
    a.sende("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    b.sende("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    a.lies_bis("</html>");
    b.lies_bis("</html>");
    Verbindung zu_viel(w.http_port(), "127.0.0.1");
    EXPECT_TRUE(zu_viel.geschlossen());
    EXPECT_EQ(w.abgewiesen(web::Abweisung::NetzVoll), 1u);
    // Another address is another network: one more fits, then the server is full.
    Verbindung anders(w.http_port(), "127.0.0.2");
    anders.sende(get("/api/spiele"));
    EXPECT_NE(anders.lies_bis("]}").find("200 OK"), std::string::npos);
    Verbindung voll(w.http_port(), "127.0.0.3");
    Verbindung voll2(w.http_port(), "127.0.0.4");
    EXPECT_TRUE(voll2.geschlossen());
    EXPECT_GE(w.abgewiesen(web::Abweisung::ServerVoll), 1u);
}

TEST(Web, LiveStromSetztMitLastEventIdFort) {
    LaufenderWeb w;
    Klient anna(w.spiel_port());
    Json beitritt = anna.tritt_bei("Anna");
    ASSERT_TRUE(beitritt.contains("state"));
    Verbindung strom(w.http_port());
    strom.sende(get("/live/spiel/1"));
    std::string s = strom.lies_bis("\n\n", 3000);
    s = strom.lies_bis("}\n\n");
    EXPECT_NE(s.find("Content-Type: text/event-stream"), std::string::npos);
    Json erst = Json::parse(letzte_daten(s), nullptr, false);
    EXPECT_EQ(erst["zustand"], "lobby");
    EXPECT_EQ(erst["plaetze"][0]["name"], "Anna");
    EXPECT_EQ(erst["plaetze"][1]["art"], "frei");
    const std::string erste_id = letzte_id(s);
    ASSERT_FALSE(erste_id.empty());

    // A change reaches the open stream.
    Klient bernd(w.spiel_port());
    bernd.tritt_bei("Bernd");
    strom.vergiss();
    Json neu = Json::parse(letzte_daten(strom.lies_bis("}\n\n")), nullptr, false);
    EXPECT_EQ(neu["plaetze"][1]["name"], "Bernd");
    EXPECT_EQ(neu["plaetze"][1]["art"], "mensch");
    const std::string zweite_id = letzte_id(strom.lies_bis("", 0));
    EXPECT_NE(zweite_id, erste_id);

    // Coming back with the latest id: nothing is sent again until the next change.
    Verbindung aktuell(w.http_port());
    aktuell.sende(get("/live/spiel/1", "Last-Event-ID: " + zweite_id + "\r\n"));
    EXPECT_EQ(aktuell.lies_bis("data: {", 500).find("data: {"), std::string::npos);
    // Coming back with an older id: the state now, at once.
    Verbindung alt(w.http_port());
    alt.sende(get("/live/spiel/1", "Last-Event-ID: " + erste_id + "\r\n"));
    Json wieder = Json::parse(letzte_daten(alt.lies_bis("}\n\n")), nullptr, false);
    EXPECT_EQ(wieder, neu);
    EXPECT_EQ(letzte_id(alt.lies_bis("", 0)), zweite_id);
    // Chat changes the game but nothing a spectator sees: no event, and it never shows.
    anna.frage(R"({"typ": "CHAT", "text": "geheim"})");
    bernd.schliesse();
    std::string danach = aktuell.lies_bis("}\n\n");
    EXPECT_EQ(danach.find("geheim"), std::string::npos);
    EXPECT_EQ(Json::parse(letzte_daten(danach), nullptr, false)["plaetze"][1]["art"], "frei");
}

TEST(Web, LeserDerNichtLiestWirdFallengelassen) {
    web::WebEinstellungen e;
    e.max_rueckstand = 16 * 1024;
    LaufenderWeb w(e);
    Klient anna(w.spiel_port());
    anna.tritt_bei("Anna");
    Verbindung liest(w.http_port());
    liest.sende(get("/live/spiel/1"));
    Verbindung stumm(w.http_port(), nullptr, 4096);
    stumm.sende(get("/live/spiel/1"));
    liest.lies_bis("}\n\n");
    // Each join and leave of a second player is an update for both readers.
    for (int i = 0; i < 400 && w.abgewiesen(web::Abweisung::Rueckstand) == 0; ++i) {
        Klient k(w.spiel_port());
        k.tritt_bei("Gast" + std::to_string(i) + std::string(200, 'x'));
        k.schliesse();
        liest.vergiss();
        liest.lies_bis("}\n\n", 1000);
    }
    EXPECT_EQ(w.abgewiesen(web::Abweisung::Rueckstand), 1u);
    EXPECT_EQ(w.zahlen().zuschauer, 1u);
    // The reader that reads is served on.
    Klient letzter(w.spiel_port());
    letzter.tritt_bei("Zuletzt");
    liest.vergiss();
    EXPECT_NE(liest.lies_bis("Zuletzt").find("Zuletzt"), std::string::npos);
}

TEST(Web, BeendetesSpielBleibtAufDerListe) {
    server::Einstellungen e = LaufenderServer::schnell();
    e.vorgaben.zug_frist_ms = 1; // the human's turns are played at once: the game runs to its end
    LaufenderWeb w({}, e);
    {
        Klient anna(w.spiel_port());
        anna.tritt_bei("Anna");
        anna.frage(R"({"typ": "START_GAME"})");
        ASSERT_TRUE(warte_auf_spielende(anna));
    }
    // Anna has gone, so the server lets the game go; the list still shows it, finished.
    Json liste;
    for (int i = 0; i < 100; ++i) {
        std::string a = antwort(w.http_port(), get("/api/spiele"));
        liste = Json::parse(a.substr(a.find("\r\n\r\n") + 4), nullptr, false);
        if (liste.is_object() && liste["spiele"].size() == 1 &&
            liste["spiele"][0]["zustand"] == "beendet") {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(liste["spiele"].size(), 1u);
    EXPECT_EQ(liste["spiele"][0]["zustand"], "beendet");
    EXPECT_EQ(liste["spiele"][0]["plaetze"][0]["name"], "Anna");
    std::string spiel = antwort(w.http_port(), get("/api/spiel/1"));
    Json j = Json::parse(spiel.substr(spiel.find("\r\n\r\n") + 4), nullptr, false);
    EXPECT_EQ(j["platzierungen"].size(), 4u);
    EXPECT_EQ(status_zeile(antwort(w.http_port(), get("/spiel/1"))), "HTTP/1.1 200 OK");
}

// The body of a response as JSON (discarded when it is none), and its status line.
Json json_von(std::uint16_t port, std::string_view pfad, std::string* status = nullptr) {
    std::string a = antwort(port, get(pfad));
    if (status) {
        *status = status_zeile(a);
    }
    auto koerper = a.find("\r\n\r\n");
    return Json::parse(koerper == std::string::npos ? "" : a.substr(koerper + 4), nullptr, false);
}

// Finished games on file: games played to their end against bots, the human's turns played at
// once by the turn time-out.
class Aufgezeichnet : public MitZustandsDatei {
  protected:
    Aufgezeichnet() : MitZustandsDatei("web", "state.sqlite3") {}

    server::Einstellungen einstellungen() const {
        server::Einstellungen e = LaufenderServer::schnell();
        e.vorgaben.zug_frist_ms = 1;
        e.zustand_datei = datei_;
        return e;
    }

    // One whole game of a human named `name` (who says something in the chat on the way);
    // the state it ended in, as the web side showed it.
    Json spiele_aus(LaufenderWeb& w, const std::string& name) {
        Klient k(w.spiel_port());
        Json beitritt = k.tritt_bei(name);
        const PartieNr nummer = beitritt["state"].value("partie", PartieNr{0});
        k.frage(R"({"typ": "START_GAME"})");
        k.frage(R"({"typ": "CHAT", "text": "geheim"})");
        EXPECT_TRUE(warte_auf_spielende(k));
        Json spiele = json_von(w.http_port(), "/api/spiele");
        PartieNr hoechste = nummer;
        for (const Json& s : spiele["spiele"]) {
            hoechste = std::max(hoechste, s.value("nummer", PartieNr{0}));
        }
        return json_von(w.http_port(), "/api/spiel/" + std::to_string(hoechste));
    }
    using PartieNr = server::PartieNr;
};

// The checks every replayable log must pass: a board for each step and one more, four chances
// adding up to one at each, and no chat.
void pruefe_verlauf(const Json& log) {
    ASSERT_TRUE(log.is_object());
    EXPECT_TRUE(log["fehler"].is_null()) << log["fehler"];
    ASSERT_EQ(log["stellungen"].size(), log["aktionen"].size() + 1);
    ASSERT_EQ(log["chancen"].size(), log["stellungen"].size());
    for (const Json& c : log["chancen"]) {
        ASSERT_EQ(c.size(), 4u);
        EXPECT_NEAR(c[0].get<double>() + c[1].get<double>() + c[2].get<double>() +
                        c[3].get<double>(),
                    1.0, 1e-9);
    }
    for (const Json& a : log["aktionen"]) {
        EXPECT_NE(a["art"], "chat");
    }
    EXPECT_EQ(log.dump().find("geheim"), std::string::npos);
}

// The pieces of a game as spiel_json gives them, as [column, row] pairs.
Json zellen(const Json& spiel) {
    Json z = Json::array();
    for (const Json& f : spiel["figuren"]) {
        z.push_back(f["pos"]);
    }
    return z;
}

TEST_F(Aufgezeichnet, BeendetesSpielAusDerDateiEndetAufSeinemLetztenBrett) {
    Json ende;
    {
        LaufenderWeb w({}, einstellungen());
        ende = spiele_aus(w, "Anna");
    }
    ASSERT_EQ(ende["zustand"], "beendet");
    const auto nummer = ende["nummer"].get<PartieNr>();
    // After a restart the server holds no finished game: the log comes from the file.
    LaufenderWeb w({}, einstellungen());
    std::string status;
    Json log =
        json_von(w.http_port(), "/api/spiel/" + std::to_string(nummer) + "/protokoll", &status);
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    pruefe_verlauf(log);
    EXPECT_EQ(log["zustand"], "beendet");
    EXPECT_EQ(log["plaetze"][0], (Json{{"farbe", "GELB"}, {"name", "Anna"}, {"art", "mensch"}}));
    EXPECT_EQ(log["plaetze"][1]["art"], "bot");
    EXPECT_EQ(log["stellungen"].back()["figuren"], zellen(ende));
    EXPECT_EQ(log["stellungen"][0]["figuren"][0],
              Json::array({server::raster_pos(0, 0, server::IM_HAUS).spalte,
                           server::raster_pos(0, 0, server::IM_HAUS).zeile}));
    // The winner holds all the chance at the end; each finish is an entry with its place.
    const std::string sieger = ende["platzierungen"][0]["farbe"];
    const int s = static_cast<int>(std::find(REIHENFOLGE.begin(), REIHENFOLGE.end(), sieger) -
                                   REIHENFOLGE.begin());
    EXPECT_DOUBLE_EQ(log["chancen"].back()[s].get<double>(), 1.0);
    std::vector<std::string> fertig;
    for (const Json& a : log["aktionen"]) {
        if (a["art"] == "fertig") {
            EXPECT_EQ(a["platz"], fertig.size() + 1);
            fertig.push_back(a["farbe"]);
        }
    }
    ASSERT_GE(fertig.size(), 3u); // the last one's place needs no finish of its own
    for (std::size_t i = 0; i < fertig.size(); ++i) {
        EXPECT_EQ(fertig[i], ende["platzierungen"][i]["farbe"]);
    }
    EXPECT_TRUE(log["analyse"] == "folgt" || log["analyse"] == "fertig") << log["analyse"];
    // Its page opens as a replay.
    std::string seite = antwort(w.http_port(), get("/spiel/" + std::to_string(nummer)));
    EXPECT_EQ(status_zeile(seite), "HTTP/1.1 200 OK");
    EXPECT_NE(seite.find("data-modus=\"verlauf\""), std::string::npos);
    // ... and the list of finished games on file links to it.
    Json beendete = json_von(w.http_port(), "/api/beendete");
    ASSERT_EQ(beendete["spiele"].size(), 1u);
    EXPECT_EQ(beendete["spiele"][0]["nummer"], nummer);
    EXPECT_EQ(beendete["spiele"][0]["plaetze"][0]["name"], "Anna");
    EXPECT_EQ(beendete["spiele"][0]["plaetze"][s]["platz"], 1);
}

TEST(Web, LaufendesSpielZeigtSeineVergangenheit) {
    LaufenderWeb w;
    Klient anna(w.spiel_port());
    anna.tritt_bei("Anna");
    anna.frage(R"({"typ": "START_GAME"})");
    anna.frage(R"({"typ": "CHAT", "text": "geheim"})");
    anna.sende(R"({"typ": "WUERFELN"})");
    Json stand = anna.frage(R"({"typ": "GET_STATE"})");
    Json log = json_von(w.http_port(), "/api/spiel/1/protokoll");
    pruefe_verlauf(log);
    EXPECT_EQ(log["zustand"], "laeuft");
    EXPECT_EQ(log["analyse"], "keine");
    EXPECT_EQ(log["patzer"], Json::array());
    const Json& a = log["aktionen"];
    ASSERT_GE(a.size(), 3u);
    EXPECT_EQ(a[0]["art"], "beitritt");
    EXPECT_EQ(a[0]["name"], "Anna");
    EXPECT_EQ(a[0]["farbe"], "GELB");
    // The roll is the last entry so far (a bot may not move before the human's move).
    EXPECT_EQ(a.back()["art"], "wurf");
    EXPECT_EQ(a.back()["augen"], stand["wuerfel_wert"]);
    EXPECT_EQ(log["stellungen"].back()["wuerfel"], stand["wuerfel_wert"]);
    EXPECT_EQ(log["stellungen"][0]["wuerfel"], nullptr);
    EXPECT_EQ(log["stellungen"][0]["am_zug"], nullptr);
    EXPECT_EQ(log["stellungen"].back()["figuren"], zellen(json_von(w.http_port(), "/api/spiel/1")));
}

TEST_F(Aufgezeichnet, EinVerdorbenesProtokollZeigtKeinBrett) {
    PartieNr nummer = 0;
    {
        LaufenderWeb w({}, einstellungen());
        nummer = spiele_aus(w, "Anna")["nummer"].get<PartieNr>();
    }
    // The first move on file made to end one field further than the roll allows.
    aendere_protokoll(nummer, [](std::vector<server::Aktion>& log) {
        for (server::Aktion& a : log) {
            if (a.art == server::Aktion::Art::Zug) {
                a = server::Aktion::zug(a.zeit_ms, a.farbe, a.figur(), a.von(), a.nach() + 1);
                return;
            }
        }
    });
    LaufenderWeb w({}, einstellungen());
    std::string status;
    Json log =
        json_von(w.http_port(), "/api/spiel/" + std::to_string(nummer) + "/protokoll", &status);
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    ASSERT_TRUE(log["fehler"].is_string());
    EXPECT_FALSE(log["fehler"].get<std::string>().empty());
    EXPECT_EQ(log["stellungen"], Json::array());
    EXPECT_EQ(log["chancen"], Json::array());
    EXPECT_EQ(log["patzer"], Json::array());
    EXPECT_EQ(log["analyse"], "keine");    // nor will it ever be analysed
    EXPECT_FALSE(log["aktionen"].empty()); // what the file says is still there to read
}

// A packed log spoilt on file (here cut short by a byte) costs that game its boards and nothing
// else: its replay names the reason with its seats and placings, the other games replay.
TEST_F(Aufgezeichnet, EinUnlesbaresProtokollKostetNurSeinSpiel) {
    PartieNr kaputt = 0;
    PartieNr heil = 0;
    {
        LaufenderWeb w({}, einstellungen());
        kaputt = spiele_aus(w, "Anna")["nummer"].get<PartieNr>();
        heil = spiele_aus(w, "Bernd")["nummer"].get<PartieNr>();
    }
    sql("UPDATE ablauf SET daten = substr(daten, 1, length(daten) - 1) WHERE partie = " +
        std::to_string(kaputt));
    LaufenderWeb w({}, einstellungen());
    std::string status;
    Json log =
        json_von(w.http_port(), "/api/spiel/" + std::to_string(kaputt) + "/protokoll", &status);
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    ASSERT_TRUE(log["fehler"].is_string()) << log;
    EXPECT_NE(log["fehler"].get<std::string>().find("cannot be read"), std::string::npos) << log;
    EXPECT_EQ(log["aktionen"], Json::array());
    EXPECT_EQ(log["stellungen"], Json::array());
    EXPECT_EQ(log["plaetze"][0]["name"], "Anna");
    Json gut = json_von(w.http_port(), "/api/spiel/" + std::to_string(heil) + "/protokoll");
    EXPECT_EQ(gut["fehler"], nullptr);
    EXPECT_FALSE(gut["stellungen"].empty());
    EXPECT_EQ(json_von(w.http_port(), "/api/beendete")["spiele"].size(), 2u);
    EXPECT_EQ(status_zeile(antwort(w.http_port(), get("/api/spieler/Anna"))), "HTTP/1.1 200 OK");
}

// A replay names the weights its chances come from and those its analysis was made by. An
// analysis made by other weights stays on show, never "folgt", until the server has made it
// again; then the new one is served, not an answer kept from before.
TEST_F(Aufgezeichnet, AnalyseAndererGewichteBleibtBisZurNeuen) {
    std::string pfad;
    Json vorher;
    {
        LaufenderWeb w({}, einstellungen());
        pfad = "/api/spiel/" + std::to_string(spiele_aus(w, "Anna")["nummer"].get<PartieNr>()) +
               "/protokoll";
        for (int i = 0; i < 200 && vorher["analyse"] != "fertig"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            vorher = json_von(w.http_port(), pfad);
        }
        ASSERT_EQ(vorher["analyse"], "fertig");
        EXPECT_EQ(vorher["bewertung"], test::test_netz().kennung);
        EXPECT_EQ(vorher["analyse_bewertung"], test::test_netz().kennung);
    }
    // As an older server left it: made by other weights, which found no blunder.
    sql("UPDATE analyse SET bewertung = 'netz-00000000'; DELETE FROM patzer");
    LaufenderWeb w({}, einstellungen());
    Json log;
    for (int i = 0; i < 500; ++i) {
        std::string status;
        log = json_von(w.http_port(), pfad, &status);
        if (status != "HTTP/1.1 200 OK") { // asked too often: told to come back later
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        ASSERT_EQ(log["analyse"], "fertig");
        if (log["analyse_bewertung"] == test::test_netz().kennung) {
            break;
        }
        EXPECT_EQ(log["analyse_bewertung"], "netz-00000000");
        EXPECT_EQ(log["patzer"], Json::array());
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(log["analyse_bewertung"], test::test_netz().kennung);
    EXPECT_EQ(log["patzer"], vorher["patzer"]);
    EXPECT_EQ(log["bewertung"], test::test_netz().kennung);
}

// A finished game the server will never analyse says so, and the page stops asking: without a
// state file, with finished games not kept, and when the game's writes fail. Anna stays at the
// finished game, so the server still holds it.
TEST_F(Aufgezeichnet, OhneKommendeAnalyseSagtDasSpielKeine) {
    struct Fall {
        const char* name;
        bool datei;
        int tage;
        bool schreiben_scheitert;
        const char* analyse;
    };
    struct OhneTestpunkt {
        ~OhneTestpunkt() { server::speicher_testpunkt = nullptr; }
    } ohne_testpunkt;
    for (const Fall& f : {Fall{"ohne Zustandsdatei", false, 90, false, "keine"},
                          Fall{"keine beendeten behalten", true, 0, false, "keine"},
                          Fall{"Schreiben scheitert", true, 90, true, "keine"},
                          Fall{"behalten", true, 90, false, "folgt"}}) {
        std::filesystem::remove(datei_);
        server::Einstellungen e = einstellungen();
        e.zustand_datei = f.datei ? datei_ : "";
        e.beendete_behalten_tage = f.tage;
        server::speicher_testpunkt = [&](server::Testpunkt wo) {
            if (wo == server::Testpunkt::ImSchreiben && f.schreiben_scheitert) {
                throw std::runtime_error("Platte voll");
            }
        };
        LaufenderWeb w({}, e);
        Klient k(w.spiel_port());
        k.tritt_bei("Anna");
        k.frage(R"({"typ": "START_GAME"})");
        ASSERT_TRUE(warte_auf_spielende(k)) << f.name;
        Json log = json_von(w.http_port(), "/api/spiel/1/protokoll");
        ASSERT_TRUE(log.is_object()) << f.name;
        EXPECT_EQ(log["zustand"], "beendet") << f.name;
        if (std::string(f.analyse) == "folgt") {
            EXPECT_TRUE(log["analyse"] == "folgt" || log["analyse"] == "fertig") << f.name;
        } else {
            EXPECT_EQ(log["analyse"], f.analyse) << f.name;
        }
    }
}

TEST_F(Aufgezeichnet, RanglisteIstNachDemNeustartDieselbe) {
    std::string vorher;
    {
        LaufenderWeb w({}, einstellungen());
        spiele_aus(w, "Anna");
        spiele_aus(w, "Zoë 100%/x");
        spiele_aus(w, "Anna");
        vorher = antwort(w.http_port(), get("/api/rangliste"));
    }
    EXPECT_EQ(status_zeile(vorher), "HTTP/1.1 200 OK");
    Json liste = Json::parse(vorher.substr(vorher.find("\r\n\r\n") + 4), nullptr, false);
    ASSERT_EQ(liste["spieler"].size(), 3u) << liste; // Anna, Zoë and the normal bots
    double wert = 1e9;
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& s = liste["spieler"][i];
        EXPECT_EQ(s["rang"], i + 1);
        EXPECT_LE(s["wert"].get<double>(), wert);
        wert = s["wert"].get<double>();
        EXPECT_NEAR(wert, s["mu"].get<double>() - 3 * s["sigma"].get<double>(), 1e-9);
        EXPECT_EQ(s["spiele"], s["name"] == "Anna" ? 2 : s["name"] == "Bot (normal)" ? 3 : 1);
    }
    // Derived from the games on file: a restart rebuilds the very same list.
    LaufenderWeb w({}, einstellungen());
    std::string nachher = antwort(w.http_port(), get("/api/rangliste"));
    EXPECT_EQ(nachher.substr(nachher.find("\r\n\r\n")), vorher.substr(vorher.find("\r\n\r\n")));

    // A player by their percent-encoded name: one point of the series per game while they are
    // few, [n-th game, game number, place, mu, sigma]; their games newest first.
    std::string status;
    Json zoe = json_von(w.http_port(), "/api/spieler/Zo%C3%AB%20100%25%2Fx", &status);
    EXPECT_EQ(status, "HTTP/1.1 200 OK");
    EXPECT_EQ(zoe["name"], "Zoë 100%/x");
    EXPECT_EQ(zoe["verlauf"].size(), 1u);
    Json bot = json_von(w.http_port(), "/api/spieler/Bot%20(normal)");
    ASSERT_EQ(bot["verlauf"].size(), 3u);
    ASSERT_EQ(bot["letzte"].size(), 3u);
    EXPECT_EQ(bot["weiter"], nullptr);
    int plaetze = 0;
    for (const Json& n : bot["plaetze"]) {
        plaetze += n.get<int>();
    }
    EXPECT_EQ(plaetze, 3); // its best place in each game
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bot["verlauf"][i][0], i + 1);
        EXPECT_EQ(bot["letzte"][i]["nummer"], bot["verlauf"][2 - i][1]);
        EXPECT_EQ(bot["letzte"][i]["platz"], bot["verlauf"][2 - i][2]);
    }
    EXPECT_NEAR(bot["mu"].get<double>(), bot["verlauf"].back()[3].get<double>(), 0.0005);
    EXPECT_NEAR(bot["sigma"].get<double>(), bot["verlauf"].back()[4].get<double>(), 0.0005);
    // The games after the newest, by the cursor of its end time and number.
    const Json& neueste = bot["letzte"][0];
    Json aeltere =
        json_von(w.http_port(), "/api/spieler/Bot%20(normal)?vor=" +
                                    std::to_string(neueste["beendet_ms"].get<std::int64_t>()) +
                                    "-" + std::to_string(neueste["nummer"].get<PartieNr>()));
    ASSERT_EQ(aeltere["letzte"].size(), 2u) << aeltere;
    EXPECT_EQ(aeltere["letzte"][0], bot["letzte"][1]);
    EXPECT_EQ(aeltere["verlauf"], bot["verlauf"]);
    EXPECT_EQ(status_zeile(antwort(w.http_port(), get("/spieler/Anna"))), "HTTP/1.1 200 OK");
    EXPECT_EQ(status_zeile(antwort(w.http_port(), get("/rangliste"))), "HTTP/1.1 200 OK");

    // Names not rated, or not names at all, are not found.
    for (const char* pfad :
         {"/api/spieler/Bernd", "/api/spieler/", "/api/spieler/Anna%", "/api/spieler/Anna%4",
          "/api/spieler/%ZZAnna", "/api/spieler/%C3", "/api/spieler/Anna%00", "/api/spieler/%0A",
          "/api/spieler/Zo%C3%AB%20100%25/x", "/spieler/Bernd", "/api/spiel/99/protokoll",
          "/api/spiel/01/protokoll", "/api/spiel/0/protokoll", "/api/spiel//protokoll",
          "/api/spiel/1/protokollx", "/api/spiel/protokoll", "/spiel/99", "/spieler/rangliste"}) {
        EXPECT_EQ(status_zeile(antwort(w.http_port(), get(pfad))), "HTTP/1.1 404 Not Found")
            << pfad;
    }
}

// A game whose days pass while the server runs leaves the finished games and the players' lists
// of games as it leaves the file, not only at the next start; the ratings keep what it gave,
// and are at once what a restart reads.
TEST_F(Aufgezeichnet, AbgelaufeneSpieleVerlassenDieListenSofort) {
    std::string alt;
    {
        LaufenderWeb w({}, einstellungen());
        alt = std::to_string(spiele_aus(w, "Zoë")["nummer"].get<PartieNr>());
        spiele_aus(w, "Anna");
    }
    // Zoë's game ended a day ago less two seconds: a start at once keeps it, and a prune of
    // the running server takes it a little later.
    const std::int64_t jetzt = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
    const std::string beendet = std::to_string(jetzt - 86400000 + 2000);
    sql("UPDATE partie SET beendet = " + beendet + " WHERE nummer = " + alt +
        "; UPDATE teilnahme SET beendet = " + beendet + " WHERE partie = " + alt);
    server::Einstellungen e = einstellungen();
    e.beendete_behalten_tage = 1;
    e.aufraeum_pause = std::chrono::milliseconds(50);
    auto namen = [](const Json& liste) {
        std::set<std::string> n;
        for (const Json& s : liste.is_object() ? liste.value("spieler", Json::array()) : Json()) {
            n.insert(s.value("name", ""));
        }
        return n;
    };
    std::string live;
    // The test asks for the costly answers as often as it likes, beyond a network's share.
    web::WebEinstellungen ohne_grenze;
    ohne_grenze.teuer_vorrat = 1e9;
    {
        LaufenderWeb w(ohne_grenze, e);
        ASSERT_EQ(namen(json_von(w.http_port(), "/api/rangliste")),
                  (std::set<std::string>{"Anna", "Zoë", "Bot (normal)"}))
            << "the start took the game already";
        Json bot = Json::object();
        for (int i = 0;
             i < 500 && !(bot.is_object() && bot.value("letzte", Json::array()).size() == 1); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            bot = json_von(w.http_port(), "/api/spieler/Bot%20(normal)");
        }
        EXPECT_EQ(bot["letzte"].size(), 1u) << bot;
        EXPECT_EQ(bot["spiele"], 2) << bot;
        EXPECT_EQ(bot["verlauf"].size(), 2u) << bot;
        EXPECT_EQ(json_von(w.http_port(), "/api/beendete")["spiele"].size(), 1u);
        std::string status;
        Json zoe = json_von(w.http_port(), "/api/spieler/Zo%C3%AB", &status);
        EXPECT_EQ(status, "HTTP/1.1 200 OK");
        EXPECT_EQ(zoe["spiele"], 1);
        EXPECT_EQ(zoe["letzte"], Json::array());
        live = antwort(w.http_port(), get("/api/rangliste"));
        EXPECT_EQ(namen(Json::parse(live.substr(live.find("\r\n\r\n") + 4), nullptr, false)),
                  (std::set<std::string>{"Anna", "Zoë", "Bot (normal)"}));
    }
    LaufenderWeb w({}, e);
    const std::string neu = antwort(w.http_port(), get("/api/rangliste"));
    EXPECT_EQ(neu.substr(neu.find("\r\n\r\n")), live.substr(live.find("\r\n\r\n")));
}

// Finished games page by page, newest first, where several ended in one millisecond (as games
// finished in one turn of the server's timer do): following "weiter" lists each game once; the
// older cursor of a bare end time still gives the games before it.
TEST_F(Aufgezeichnet, BeendeteSeitenweiseJedesSpielEinmal) {
    {
        LaufenderWeb w({}, einstellungen());
        spiele_aus(w, "Anna");
    }
    // Game 1 copied as games 2 to 130, seven to a millisecond, a day before it.
    const std::int64_t b = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() -
                           86400000;
    auto ms = [&](int sekunde) { return std::to_string(b + sekunde * 1000); };
    std::string kopien = "CREATE TEMP TABLE k AS SELECT * FROM partie WHERE nummer = 1;";
    for (int n = 2; n <= 130; ++n) {
        kopien += "UPDATE k SET nummer = " + std::to_string(n) + ", beendet = " + ms(n / 7) +
                  "; INSERT INTO partie SELECT * FROM k; INSERT INTO platz SELECT " +
                  std::to_string(n) + ", platz, name, mensch, adresse FROM platz WHERE partie = 1;";
    }
    sql(kopien);
    LaufenderWeb w({}, einstellungen());
    std::vector<PartieNr> gelistet;
    std::vector<std::int64_t> enden;
    std::string pfad = "/api/beendete";
    for (int seite = 0; seite < 10; ++seite) {
        Json j = json_von(w.http_port(), pfad);
        ASSERT_TRUE(j.is_object()) << pfad;
        for (const Json& spiel : j["spiele"]) {
            gelistet.push_back(spiel["nummer"].get<PartieNr>());
            enden.push_back(spiel["beendet_ms"].get<std::int64_t>());
        }
        if (j["weiter"].is_null()) {
            break;
        }
        ASSERT_TRUE(j["weiter"].is_string()) << j["weiter"];
        pfad = "/api/beendete?vor=" + j["weiter"].get<std::string>();
    }
    std::vector<PartieNr> alle = {1};
    for (PartieNr n = 130; n >= 2; --n) {
        alle.push_back(n);
    }
    EXPECT_EQ(gelistet, alle); // by end time, then number, newest first
    // The cursor's two forms.
    struct Fall {
        std::string vor;
        PartieNr erstes; // the first game listed
        std::size_t anzahl;
    };
    for (const Fall& f : {Fall{ms(9), 62, 50},         // before that millisecond: none of 63-69
                          Fall{ms(9) + "-65", 64, 50}, // after game 65 of that millisecond
                          Fall{ms(0) + "-3", 2, 1},    // the last page
                          Fall{ms(0), 0, 0}}) {        // nothing before
        Json j = json_von(w.http_port(), "/api/beendete?vor=" + f.vor);
        ASSERT_TRUE(j.is_object()) << f.vor;
        EXPECT_EQ(j["spiele"].size(), f.anzahl) << f.vor;
        if (f.anzahl > 0) {
            EXPECT_EQ(j["spiele"][0]["nummer"], f.erstes) << f.vor;
        }
    }
    // What is no cursor is refused, not taken for the newest page (which a script paging on
    // would read as the list starting over), on a player's pages too.
    for (const std::string& vor :
         {std::string("vor=abc"), std::string("vor="), std::string("vor"), "vor=" + ms(9) + "-",
          std::string("vor=-5"), std::string("vor=-1"), "vor=0" + ms(9) + "-65",
          "vor=" + ms(9) + "-65-1", "vor=" + ms(9) + "-0", "vor=+" + ms(9),
          "vor=" + std::string(40, '9'), "vor=" + ms(9) + "&vor=" + ms(8)}) {
        for (std::string_view pfad : {"/api/beendete?", "/api/spieler/Anna?x=1&"}) {
            std::string status;
            json_von(w.http_port(), std::string(pfad) + vor, &status);
            EXPECT_EQ(status, "HTTP/1.1 400 Bad Request") << pfad << vor;
        }
    }
}

// One response of several read from one connection: its status line, head and body.
struct Gelesen {
    std::string status;
    std::string kopf;
    std::string koerper;
};

std::string feld(const std::string& kopf, const std::string& name) {
    const auto i = kopf.find("\r\n" + name + ": ");
    if (i == std::string::npos) {
        return {};
    }
    const auto anfang = i + name.size() + 4;
    return kopf.substr(anfang, kopf.find("\r\n", anfang) - anfang);
}

// The answers to `anzahl` requests sent at once; bodies only when they were asked for (GET).
std::vector<Gelesen> lies_antworten(Verbindung& v, std::size_t anzahl, bool mit_koerper) {
    std::vector<Gelesen> aus;
    std::size_t pos = 0;
    while (aus.size() < anzahl) {
        const std::string& s = v.lies_bis("\r\n\r\n", 5000, pos);
        const auto ende = s.find("\r\n\r\n", pos);
        if (ende == std::string::npos) {
            break;
        }
        Gelesen g;
        g.kopf = s.substr(pos, ende + 2 - pos);
        g.status = g.kopf.substr(0, g.kopf.find("\r\n"));
        const std::size_t laenge =
            mit_koerper ? std::strtoul(feld(g.kopf, "Content-Length").c_str(), nullptr, 10) : 0;
        pos = ende + 4;
        g.koerper = v.lies_bytes(pos + laenge, 5000).substr(pos, laenge);
        pos += laenge;
        aus.push_back(std::move(g));
    }
    return aus;
}

std::uint64_t je(const auto& zahlen, auto art) {
    return zahlen[static_cast<std::size_t>(art)];
}

// Clients that ask too much. However often and however many at once ask for a costly answer, it
// is built once, and HEAD gives the length GET sends; a network that asks beyond its share is
// told when to come back, while a player and other networks are served as ever.
TEST_F(Aufgezeichnet, FeindseligeKlientenKostenEinenBauUndBekommen429) {
    PartieNr nummer = 0;
    {
        web::WebEinstellungen ohne_grenze;
        ohne_grenze.teuer_vorrat = 1e9;
        LaufenderWeb w(ohne_grenze, einstellungen());
        nummer = spiele_aus(w, "Anna")["nummer"].get<PartieNr>();
        // With its analysis on file the replay stays as it is while the test runs.
        const std::string pfad = "/api/spiel/" + std::to_string(nummer) + "/protokoll";
        Json analyse;
        for (int i = 0; i < 1000 && analyse != "fertig"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            analyse = json_von(w.http_port(), pfad)["analyse"];
        }
        ASSERT_EQ(analyse, "fertig");
    }
    web::WebEinstellungen e;
    e.teuer_vorrat = 12;
    e.teuer_je_sekunde = 0.001; // nothing comes back while the test runs
    LaufenderWeb w(e, einstellungen());
    Klient bernd(w.spiel_port());
    ASSERT_TRUE(bernd.tritt_bei("Bernd").contains("state"));
    const std::string replay = "/api/spiel/" + std::to_string(nummer) + "/protokoll";
    struct Fall {
        const char* wer;
        const char* von;
        std::size_t verbindungen;
        std::string methode;
        std::string pfad;
        std::size_t anzahl;   // requests pipelined on each connection
        std::size_t zu_viele; // of all of them answered 429
    };
    const Fall faelle[] = {
        {"pipelines HEAD of the replay on four connections", "127.0.0.2", 4, "HEAD", replay, 3, 0},
        {"GETs the replay", "127.0.0.3", 1, "GET", replay, 2, 0},
        {"pipelines a bot's history", "127.0.0.4", 2, "GET", "/api/spieler/Bot%20(normal)", 3, 0},
        {"asks beyond its network's share", "127.0.0.5", 1, "HEAD", "/api/rangliste", 15, 3},
        {"asks from another network", "127.0.0.6", 1, "GET", "/api/beendete", 1, 0},
    };
    std::map<std::string, std::string> laenge; // of each path's 200s, HEAD or GET
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.wer);
        std::string anfragen;
        for (std::size_t i = 0; i < f.anzahl; ++i) {
            anfragen += f.methode + " " + f.pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        }
        std::vector<std::unique_ptr<Verbindung>> vs;
        for (std::size_t i = 0; i < f.verbindungen; ++i) {
            vs.push_back(std::make_unique<Verbindung>(w.http_port(), f.von));
            vs.back()->sende(anfragen);
        }
        // A player meanwhile is served as ever.
        EXPECT_TRUE(bernd.frage(R"({"typ": "GET_STATE"})").contains("spieler_namen"));
        std::size_t zu_viele = 0;
        for (auto& v : vs) {
            const auto antworten = lies_antworten(*v, f.anzahl, f.methode == "GET");
            ASSERT_EQ(antworten.size(), f.anzahl);
            for (const Gelesen& a : antworten) {
                if (a.status == "HTTP/1.1 429 Too Many Requests") {
                    ++zu_viele;
                    EXPECT_GE(std::strtol(feld(a.kopf, "Retry-After").c_str(), nullptr, 10), 1);
                    continue;
                }
                ASSERT_EQ(a.status, "HTTP/1.1 200 OK");
                const std::string& erste =
                    laenge.emplace(f.pfad, feld(a.kopf, "Content-Length")).first->second;
                EXPECT_EQ(feld(a.kopf, "Content-Length"), erste);
                if (f.methode == "GET") {
                    EXPECT_EQ(std::to_string(a.koerper.size()), erste);
                }
            }
        }
        EXPECT_EQ(zu_viele, f.zu_viele);
    }
    const web::WebZahlen z = w.zahlen();
    EXPECT_EQ(je(z.gebaut, web::Route::ApiProtokoll), 1u);
    EXPECT_EQ(je(z.gebaut, web::Route::ApiSpieler), 1u);
    EXPECT_EQ(je(z.abgewiesen, web::Abweisung::ZuViele), 3u);
    EXPECT_EQ(z.stoerungen, 0u);
}

// Standings spoilt on file: a list missing names would be wrong without saying so, so the
// rating routes say they cannot serve, and the rest of the web side goes on.
TEST_F(Aufgezeichnet, UnlesbareWertungenGebenDerRanglisteEin503) {
    {
        LaufenderWeb w({}, einstellungen());
        spiele_aus(w, "Anna");
    }
    sql("UPDATE wertung SET mu = 'kaputt' WHERE name = 'Anna'");
    LaufenderWeb w({}, einstellungen());
    for (const char* pfad :
         {"/rangliste", "/api/rangliste", "/spieler/Anna", "/api/spieler/Anna"}) {
        EXPECT_EQ(status_zeile(antwort(w.http_port(), get(pfad))),
                  "HTTP/1.1 503 Service Unavailable")
            << pfad;
    }
    EXPECT_EQ(status_zeile(antwort(w.http_port(), get("/"))), "HTTP/1.1 200 OK");
    EXPECT_EQ(status_zeile(antwort(w.http_port(), get("/api/beendete"))), "HTTP/1.1 200 OK");
}

// A fault where the web side is most exposed (out of memory while routing a request, while
// building a costly answer, while passing a change on to the live readers) costs that request
// its answer, or the game's live readers their connection; the players, the other connections
// and the same request the next time are served as ever.
TEST(Web, EinFehlerImHandlerKostetNurSeineAnfrage) {
    std::atomic<int> scharf{-1}; // the point that throws next, once
    web::web_testpunkt = [&scharf](web::WebTestpunkt p) {
        int punkt = static_cast<int>(p);
        if (scharf.compare_exchange_strong(punkt, -1)) {
            throw std::bad_alloc();
        }
    };
    struct Aufraeumen {
        ~Aufraeumen() { web::web_testpunkt = nullptr; }
    } aufraeumen;
    LaufenderWeb w;
    Klient anna(w.spiel_port());
    anna.tritt_bei("Anna");
    Verbindung leser(w.http_port());
    leser.sende(get("/live/spiel/1"));
    leser.lies_bis("}\n\n");

    struct Fall {
        web::WebTestpunkt punkt;
        const char* pfad;
    };
    for (const Fall& f : {Fall{web::WebTestpunkt::Anfrage, "/api/spiele"},
                          Fall{web::WebTestpunkt::Bau, "/api/spiel/1/protokoll"}}) {
        SCOPED_TRACE(f.pfad);
        scharf = static_cast<int>(f.punkt);
        EXPECT_EQ(status_zeile(antwort(w.http_port(), get(f.pfad))),
                  "HTTP/1.1 500 Internal Server Error");
        EXPECT_EQ(status_zeile(antwort(w.http_port(), get(f.pfad))), "HTTP/1.1 200 OK");
    }
    // A change whose passing on fails: the game's reader is dropped (a browser comes back by
    // itself), the player who made it goes on, and a reader coming back sees it.
    scharf = static_cast<int>(web::WebTestpunkt::Aenderung);
    Klient bernd(w.spiel_port());
    bernd.tritt_bei("Bernd");
    EXPECT_TRUE(leser.geschlossen());
    EXPECT_EQ(anna.frage(R"({"typ": "GET_STATE"})")["spieler_namen"]["GRUEN"], "Bernd");
    Verbindung zurueck(w.http_port());
    zurueck.sende(get("/live/spiel/1"));
    EXPECT_NE(zurueck.lies_bis("Bernd").find("Bernd"), std::string::npos);
    EXPECT_EQ(w.zahlen().stoerungen, 3u);
}

TEST(Web, OhneZustandsdateiGibtEsKeineRangliste) {
    LaufenderWeb w; // --state none
    for (const char* pfad :
         {"/rangliste", "/api/rangliste", "/spieler/Anna", "/api/spieler/Anna", "/api/beendete"}) {
        std::string a = antwort(w.http_port(), get(pfad));
        EXPECT_EQ(status_zeile(a), "HTTP/1.1 404 Not Found") << pfad;
    }
    EXPECT_NE(antwort(w.http_port(), get("/rangliste")).find("--state none"), std::string::npos);
}

} // namespace
} // namespace zb::test

// SPDX-License-Identifier: MIT
// The web side against readers that hold on to what they are sent: readers that never read the
// largest answers (dropped, the largest debtor first, within the budgets in all and per
// network), many readers of the same live updates (counted once), too many live streams, and
// a list of games far too long for one event.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "server/speicher/zustands_datei.h"
#include "server/web/web_helfer.h"

namespace zb::test {
namespace {

using namespace std::chrono_literals;

std::uint64_t route(LaufenderWeb& w, web::Route r) {
    return w.zahlen().anfragen[static_cast<std::size_t>(r)];
}

// Waits until `bedingung` holds, for at most `ms`.
template <class F> bool warte_bis(F bedingung, int ms = 3000) {
    for (int i = 0; i < ms / 10 && !bedingung(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return bedingung();
}

// The body of a response read whole.
std::string koerper(const std::string& a) {
    auto i = a.find("\r\n\r\n");
    return i == std::string::npos ? std::string() : a.substr(i + 4);
}

// A state file with one game played to its end. Its replay is the largest answer here, and it
// is built for each request anew: every reader owes a copy of its own.
class MitVerlauf : public MitZustandsDatei {
  protected:
    MitVerlauf() : MitZustandsDatei("web_grenzen", "state.sqlite3") {}

    void SetUp() override {
        MitZustandsDatei::SetUp();
        LaufenderWeb w({}, einstellungen());
        Klient k(w.spiel_port());
        k.tritt_bei("Anna");
        k.frage(R"({"typ": "START_GAME"})");
        ASSERT_TRUE(warte_auf_spielende(k));
        verlauf_ = koerper(antwort(w.http_port(), get(PFAD)));
        ASSERT_GT(verlauf_.size(), 50'000u); // games vary in length; all take some 100 KB
    }

    server::Einstellungen einstellungen() const {
        server::Einstellungen e = LaufenderServer::schnell();
        e.vorgaben.zug_frist_ms = 1; // the human's turns are played at once
        e.zustand_datei = datei_;
        return e;
    }

    static constexpr const char* PFAD = "/api/spiel/1/protokoll";
    std::string verlauf_;
};

// Readers that ask and never read, each taking in little on its side, so that what it is owed
// stays with the server: the largest answer (the replay) or a small one (the start page).
TEST_F(MitVerlauf, StummeLeserFliegenDerGroessteZuerstUndDasBudgetHaelt) {
    struct Stummer {
        const char* von;
        bool gross;
    };
    struct Fall {
        const char* name;
        double gesamt, pro_netz; // the budgets, in replays
        std::vector<Stummer> stumme;
        std::size_t fallen;               // readers dropped for the budget
        std::vector<std::size_t> bleiben; // readers that must stay
    };
    const Fall faelle[] = {
        // Past the total, the older replay readers go; the one that has just asked, and those
        // that owe a small page or nothing, stay.
        {"insgesamt",
         2.5,
         100,
         {{"127.0.0.11", true},
          {"127.0.0.12", true},
          {"127.0.0.13", true},
          {"127.0.0.14", true},
          {"127.0.0.15", true},
          {"127.0.0.16", false},
          {"127.0.0.16", false},
          {"127.0.0.16", false}},
         3,
         {4, 5, 6, 7}},
        // One network past its share loses its own readers, not another network's.
        {"je Netz",
         100,
         1.5,
         {{"127.0.0.21", true}, {"127.0.0.21", true}, {"127.0.0.21", true}, {"127.0.0.22", true}},
         2,
         {2, 3}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        web::WebEinstellungen e;
        e.max_ausgang_gesamt = static_cast<std::size_t>(f.gesamt * verlauf_.size());
        e.max_ausgang_pro_netz = static_cast<std::size_t>(f.pro_netz * verlauf_.size());
        // Each reader gets a replay of its own: with the store, one shared text would count once
        // (as it should) and nobody would owe enough to be dropped.
        e.vorrat_bytes = 0;
        LaufenderWeb w(e, einstellungen());
        std::vector<std::unique_ptr<Verbindung>> stumme;
        for (const Stummer& s : f.stumme) {
            const web::Route r = s.gross ? web::Route::ApiProtokoll : web::Route::Start;
            const auto vorher = route(w, r);
            stumme.push_back(std::make_unique<Verbindung>(w.http_port(), s.von, 4096));
            stumme.back()->sende("GET " + std::string(s.gross ? PFAD : "/") +
                                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            ASSERT_TRUE(warte_bis([&] { return route(w, r) > vorher; }));
            EXPECT_LE(w.zahlen().ausgang_bytes, e.max_ausgang_gesamt);
        }
        ASSERT_TRUE(warte_bis([&] { return w.abgewiesen(web::Abweisung::Budget) >= f.fallen; }));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(w.abgewiesen(web::Abweisung::Budget), f.fallen);
        std::size_t fallen = 0;
        for (const auto& s : stumme) {
            fallen += s->verworfen(0) ? 1 : 0;
        }
        EXPECT_EQ(fallen, f.fallen);
        for (std::size_t i : f.bleiben) {
            EXPECT_FALSE(stumme[i]->verworfen(0)) << i;
        }
        // A reader that reads gets the whole replay meanwhile (its analysis may have come
        // since), and the budget holds.
        const Json ganz = Json::parse(koerper(antwort(w.http_port(), get(PFAD))), nullptr, false);
        EXPECT_TRUE(ganz.is_object() && ganz["stellungen"].size() > 100);
        EXPECT_LE(w.zahlen().ausgang_bytes, e.max_ausgang_gesamt);
        // Nothing stays on the books once the readers have gone.
        stumme.clear();
        EXPECT_TRUE(warte_bis([&] { return w.zahlen().ausgang_bytes == 0; }));
    }
}

// Live updates go to every reader of a game as one text: sixteen readers that never read, two
// on each of eight networks, owe it once, in all and in each network.
TEST(WebGrenzen, EinGeteiltesUpdateZaehltEinmal) {
    web::WebEinstellungen e;
    e.max_ausgang_gesamt = 256 * 1024;
    e.max_ausgang_pro_netz = 192 * 1024;
    LaufenderWeb w(e);
    Klient anna(w.spiel_port());
    anna.tritt_bei("Anna");
    std::vector<std::unique_ptr<Verbindung>> stumme;
    for (int i = 0; i < 16; ++i) {
        const std::string von = "127.0.0." + std::to_string(50 + i / 2);
        stumme.push_back(std::make_unique<Verbindung>(w.http_port(), von.c_str(), 4096));
        stumme.back()->sende(get("/live/spiel/1"));
    }
    ASSERT_TRUE(warte_bis([&] { return w.zahlen().zuschauer == 16; }));
    // Each join and leave of a guest is an update of some 1.2 KB: 150 of them.
    for (int i = 0; i < 75; ++i) {
        Klient k(w.spiel_port());
        k.tritt_bei("Gast " + std::to_string(i) + std::string(30, 'x'));
        k.schliesse();
    }
    Verbindung liest(w.http_port());
    liest.sende(get("/live/spiel/1"));
    EXPECT_NE(liest.lies_bis("Anna").find("Anna"), std::string::npos);
    const auto zahlen = w.zahlen();
    // Each reader owes far more than the budget's sixteenth; all together once, much less.
    EXPECT_GT(zahlen.ausgang_bytes, 64u * 1024);
    EXPECT_LE(zahlen.ausgang_bytes, e.max_ausgang_gesamt);
    EXPECT_EQ(w.abgewiesen(web::Abweisung::Budget), 0u);
    EXPECT_EQ(w.abgewiesen(web::Abweisung::Rueckstand), 0u);
    for (const auto& s : stumme) {
        EXPECT_FALSE(s->verworfen(0));
    }
    // Nothing stays on the books once the readers have gone.
    stumme.clear();
    EXPECT_TRUE(warte_bis([&] { return w.zahlen().ausgang_bytes == 0; }));
}

// Live streams hold their connections for as long as a page is open: past the caps per network
// and in all a stream is refused with its status and a time to come back, counted, and the
// connection ends; a page is still served, and a place that frees up is taken again.
TEST(WebGrenzen, ZuVieleLiveStroemeWerdenAbgewiesen) {
    web::WebEinstellungen e;
    e.max_live = 3;
    e.max_live_pro_netz = 2;
    LaufenderWeb w(e);
    struct Fall {
        const char* von;
        const char* pfad;
        const char* status;
        web::Abweisung gezaehlt; // Anzahl: none
    };
    const Fall faelle[] = {
        {"127.0.0.31", "/live/spiele", "HTTP/1.1 200 OK", web::Abweisung::Anzahl},
        {"127.0.0.31", "/live/spiele", "HTTP/1.1 200 OK", web::Abweisung::Anzahl},
        {"127.0.0.31", "/live/spiele", "HTTP/1.1 429 Too Many Requests",
         web::Abweisung::LiveNetzVoll},
        {"127.0.0.32", "/live/spiele", "HTTP/1.1 200 OK", web::Abweisung::Anzahl},
        {"127.0.0.33", "/live/spiele", "HTTP/1.1 503 Service Unavailable",
         web::Abweisung::LiveVoll},
        {"127.0.0.33", "/", "HTTP/1.1 200 OK", web::Abweisung::Anzahl},
    };
    std::vector<std::unique_ptr<Verbindung>> offen;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.von) + " " + f.pfad);
        const auto vorher = f.gezaehlt == web::Abweisung::Anzahl ? 0 : w.abgewiesen(f.gezaehlt);
        auto v = std::make_unique<Verbindung>(w.http_port(), f.von);
        v->sende(get(f.pfad));
        const std::string a = v->lies_bis("\r\n\r\n");
        EXPECT_EQ(status_zeile(a), f.status);
        if (f.gezaehlt != web::Abweisung::Anzahl) {
            EXPECT_NE(a.find("Retry-After: 10\r\n"), std::string::npos);
            EXPECT_TRUE(v->geschlossen());
            EXPECT_EQ(w.abgewiesen(f.gezaehlt), vorher + 1);
        }
        offen.push_back(std::move(v));
    }
    EXPECT_EQ(w.zahlen().listen_leser, 3u);
    offen.front().reset(); // a reader of 127.0.0.31 goes: its network has room again
    ASSERT_TRUE(warte_bis([&] { return w.zahlen().listen_leser == 2; }));
    Verbindung wieder(w.http_port(), "127.0.0.31");
    wieder.sende(get("/live/spiele"));
    EXPECT_EQ(status_zeile(wieder.lies_bis("\r\n\r\n")), "HTTP/1.1 200 OK");
}

// Thousands of players waiting in lobbies, each with a name as long as names go: the list's
// event still fits what a reader may owe, carries the running game however many lobbies are
// newer, and counts the games it leaves out.
TEST(WebGrenzen, LangeListeErreichtIhrenLeser) {
    rlimit grenze{};
    getrlimit(RLIMIT_NOFILE, &grenze);
    grenze.rlim_cur = grenze.rlim_max;
    setrlimit(RLIMIT_NOFILE, &grenze); // two descriptors for each player: both ends are here
    server::Einstellungen e = LaufenderServer::schnell();
    e.max_pro_adresse = 100000;
    e.stille = 60s;
    web::WebEinstellungen we;
    LaufenderWeb w(we, e);
    Klient laeufer(w.spiel_port());
    laeufer.tritt_bei("Läufer");
    laeufer.frage(R"({"typ": "START_GAME"})");
    Verbindung leser(w.http_port());
    leser.sende(get("/live/spiele"));
    std::vector<std::unique_ptr<Klient>> wartende;
    std::string lang;
    for (int i = 0; i < 25; ++i) {
        lang += "\xF0\x9F\x8E\xB2"; // a die, four bytes
    }
    for (int i = 0; i < 2000; ++i) {
        wartende.push_back(std::make_unique<Klient>(w.spiel_port()));
        char nr[8];
        std::snprintf(nr, sizeof nr, " %04d", i);
        ASSERT_TRUE(wartende.back()->tritt_bei(lang + nr).contains("state")) << i;
    }
    Json metriken;
    std::size_t spiele = 0;
    for (const std::string& z : {std::string("lobby"), std::string("laeuft")}) {
        const std::string text = koerper(antwort(w.http_port(), get("/metrics")));
        const std::string serie = "zwirbelbahn_games{state=\"" + z + "\"} ";
        spiele += std::stoul(text.substr(text.find(serie) + serie.size()));
    }
    ASSERT_GT(spiele, 400u);
    // The newest list reaches the reader within a few of the list's rounds. Only whole events
    // are read: a list larger than one read arrives in pieces, and the rest of the last one
    // read stays for the next round.
    Json liste;
    std::string daten;
    for (int i = 0; i < 50; ++i) {
        const std::string& s = leser.lies_bis("\n\n", 200);
        const auto ganz = s.rfind("\n\n");
        if (ganz == std::string::npos) {
            continue;
        }
        for (std::size_t a = 0; a <= ganz;) {
            const auto ende = s.find("\n\n", a);
            const auto anfang = s.find("data: ", a);
            if (anfang < ende) {
                daten = s.substr(anfang + 6, ende - anfang - 6);
            }
            a = ende + 2;
        }
        leser.vergiss(ganz + 2);
        liste = Json::parse(daten, nullptr, false);
        if (liste.is_object() && liste["spiele"].size() + liste.value("weitere", 0u) == spiele) {
            break;
        }
    }
    ASSERT_TRUE(liste.is_object()) << daten.substr(0, 200);
    EXPECT_EQ(liste["spiele"].size() + liste.value("weitere", 0u), spiele);
    EXPECT_GT(liste.value("weitere", 0u), 0u);
    EXPECT_LE(daten.size(), we.max_rueckstand / 3);
    bool laeuft_dabei = false;
    for (const Json& s : liste["spiele"]) {
        laeuft_dabei = laeuft_dabei || s["zustand"] == "laeuft";
    }
    EXPECT_TRUE(laeuft_dabei);
    EXPECT_EQ(w.abgewiesen(web::Abweisung::Rueckstand), 0u);
    EXPECT_EQ(w.zahlen().listen_leser, 1u);
}

} // namespace
} // namespace zb::test

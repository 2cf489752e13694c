// SPDX-License-Identifier: MIT
// What the record of finished games costs. First `spiele` games (default 1000) are played by
// the manager, one human playing the rules of thumb against three bots, and every change is
// written through the real storage code as the server writes it; the file's size over the games
// gives the bytes one finished game takes on file, with its analysis (timed too). Then a
// generator copies those games under new numbers until the file holds `bestand` finished games
// (default 100 000) and counts their ratings, and the start-up over that file is timed: opening
// it (check, upgrade, reading the running games) and the prune of games past their time, as the
// server does before it listens, and reading the ratings; then the newest page of games, a
// player's page and a replay.
// Prints "key value" lines. With a third argument, the generated file is left at that path;
// with a fourth, RECONNECTS, one game more is added (numbered one past the others) whose human
// left and came back that many times, for a log far longer than any honest game's.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "gewichte.h"
#include "server/speicher/datei.h"
#include "server/speicher/speicher.h"
#include "server/speicher/wertungen.h"
#include "server/spiel/analyse.h"
#include "server/spiel/bot.h"
#include "server/spiel/wertung.h"
#include "server/verwaltung/verwaltung.h"

using namespace zb;
using namespace zb::server;

namespace {

std::int64_t wanduhr_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Plays `spiele` games to their end and writes each change; false on a failed write.
bool spiele(const Netz& netz, int spiele, Speicher& speicher, std::int64_t& aktionen) {
    Vorgaben vg;
    vg.wanduhr_ab_ms = wanduhr_ms();
    Verwaltung v(
        vg, 1, [](PartieNr, const std::string&, const std::string&) {}, netz);
    std::int64_t t = 0;
    std::string fehler;
    auto sichere = [&] {
        for (PartieNr n : v.nimm_geaenderte()) {
            const Partie* p = v.partie(n);
            if (p && p->gestartet ? !speicher.schreibe(*p, fehler)
                                  : !speicher.entferne(n, fehler)) {
                std::fprintf(stderr, "write failed: %s\n", fehler.c_str());
                return false;
            }
        }
        return true;
    };
    for (int i = 0; i < spiele; ++i) {
        const VerbindungsId anna = static_cast<VerbindungsId>(i + 1);
        const PartieNr n = v.beitreten(anna, "Anna", "127.0.0.1", t).partie;
        v.starten(anna, t);
        while (true) {
            const Partie* p = v.partie(n);
            if (p->spiel.beendet) {
                aktionen += static_cast<std::int64_t>(p->protokoll.size());
                break;
            }
            if (p->spiel.am_zug == 0) {
                if (!p->spiel.zug_offen) {
                    v.wuerfeln(anna, t);
                } else {
                    v.ziehen(anna, *faustregel_zug(p->spiel), t);
                }
                t += 500;
            } else {
                t += 1000;
                v.takt(t);
            }
            if (!sichere()) {
                return false;
            }
        }
        v.trennen(anna, t);
        if (!sichere()) {
            return false;
        }
    }
    return true;
}

// One more finished game, numbered `nummer`, whose human left and came back `mal` times before
// playing on to its end: a log far longer than any honest game's, as a player who reconnects in
// a loop leaves it, for what its replay costs the web side. False on a failed write.
bool riesiges_spiel(const Netz& netz, Speicher& speicher, PartieNr nummer, int mal,
                    std::size_t& aktionen) {
    Vorgaben vg;
    vg.wanduhr_ab_ms = wanduhr_ms();
    Verwaltung v(
        vg, 7, [](PartieNr, const std::string&, const std::string&) {}, netz);
    std::int64_t t = 0;
    VerbindungsId anna = 1;
    const PartieNr n = v.beitreten(anna, "Anna", "127.0.0.1", t).partie;
    v.starten(anna, t);
    for (int i = 0; i < mal; ++i) {
        t += 1000;
        v.trennen(anna, t);
        v.beitreten(++anna, "Anna", "127.0.0.1", t);
    }
    while (!v.partie(n)->spiel.beendet) {
        const Partie* p = v.partie(n);
        if (p->spiel.am_zug == 0) {
            if (!p->spiel.zug_offen) {
                v.wuerfeln(anna, t);
            } else {
                v.ziehen(anna, *faustregel_zug(p->spiel), t);
            }
            t += 500;
        } else {
            t += 1000;
            v.takt(t);
        }
    }
    Partie kopie = *v.partie(n);
    kopie.nummer = nummer;
    aktionen = kopie.protokoll.size();
    // Analysed here, as the server would in the background, so that its replay does not change
    // while it is measured.
    Analyselauf lauf = beginne_analyse(netz, kopie.protokoll);
    while (!analysiere_weiter(netz, lauf, 1000)) {
    }
    std::string fehler;
    if (!speicher.schreibe(kopie, fehler) || !lauf.fehler.empty() ||
        !speicher.schreibe_analyse(nummer, lauf.ergebnis, fehler)) {
        std::fprintf(stderr, "the long game: %s%s\n", lauf.fehler.c_str(), fehler.c_str());
        return false;
    }
    return true;
}

// Copies the finished games on file under new numbers until there are `bestand`, each copy
// ending a little earlier than the last, so that the newest page stays the real games; then
// counts the ratings of them all anew, in the order they ended, as an upgrade of an older file
// would.
bool vervielfache(const std::string& datei, int vorlagen, int bestand) {
    sqlite3* db = nullptr;
    if (sqlite3_open(datei.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    const std::string n = std::to_string(vorlagen);
    const std::string bis = std::to_string(bestand);
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (int k = 1; ok && k * vorlagen < bestand; ++k) {
        const std::string d = std::to_string(k * vorlagen);
        // The rows of the templates (numbered 1 to n) whose copy stays within the stock.
        auto vorlage = [&](const char* spalte) {
            return std::string(" WHERE ") + spalte + " <= " + n + " AND " + spalte + " + " + d +
                   " <= " + bis + "; ";
        };
        const std::string sql =
            "INSERT INTO partie SELECT nummer + " + d +
            ", figuren, am_zug, wurf, zug_offen, wuerfe, platzierung, verlassen_von, bot_stufe, "
            "begonnen - " +
            d + " * 6000, beendet - " + d + " * 6000, NULL, chat_ausgelassen FROM partie" +
            vorlage("nummer") + "INSERT INTO platz SELECT partie + " + d +
            ", platz, name, mensch, adresse FROM platz" + vorlage("partie") +
            "INSERT INTO ablauf SELECT partie + " + d + ", daten FROM ablauf" + vorlage("partie") +
            "INSERT INTO analyse SELECT partie + " + d + ", version, bewertung FROM analyse" +
            vorlage("partie") + "INSERT INTO patzer SELECT partie + " + d +
            ", aktion, farbe, figur, besser, chance, beste FROM patzer" + vorlage("partie");
        ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ok = ok && sqlite3_exec(db,
                            "UPDATE zaehler SET wert = (SELECT max(nummer) FROM partie) WHERE "
                            "name = 'letzte_partie'; COMMIT",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        std::fprintf(stderr, "generator: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    if (!ok) {
        return false;
    }
    Datei d(datei);
    std::string fehler;
    const auto beginn = bench::Uhr::now();
    if (!d.oeffne_gesperrt(fehler) || !zaehle_alle_neu(d, fehler) ||
        !d.bestaetige_oeffnung(fehler)) {
        std::fprintf(stderr, "generator: counting the ratings: %s\n", fehler.c_str());
        return false;
    }
    bench::zahl("aufzeichnung_alle_neu_gezaehlt_s", bench::mikros_seit(beginn) / 1e6);
    return true;
}

// Analyses the `spiele` games on file as the server does and keeps each analysis: the whole
// game, and the longest single step of it (the event loop waits that long at most).
bool analysiere(const Netz& netz, const std::string& datei, int spiele) {
    std::string fehler;
    Geladen geladen;
    auto speicher = Speicher::oeffne(datei, geladen, fehler);
    if (!speicher) {
        std::fprintf(stderr, "%s\n", fehler.c_str());
        return false;
    }
    std::vector<double> ganz;
    std::vector<double> schritte;
    std::size_t patzer = 0;
    for (PartieNr n = 1; n <= spiele; ++n) {
        auto protokoll = speicher->protokoll(n, fehler);
        if (!protokoll) {
            std::fprintf(stderr, "%s\n", fehler.c_str());
            return false;
        }
        const auto beginn = bench::Uhr::now();
        Analyselauf lauf = beginne_analyse(netz, std::move(*protokoll));
        schritte.push_back(bench::mikros_seit(beginn) / 1000);
        while (true) {
            const auto schritt = bench::Uhr::now();
            const bool fertig = analysiere_weiter(netz, lauf, 1);
            schritte.push_back(bench::mikros_seit(schritt) / 1000);
            if (fertig) {
                break;
            }
        }
        ganz.push_back(bench::mikros_seit(beginn) / 1000);
        if (!lauf.fehler.empty() || !speicher->schreibe_analyse(n, lauf.ergebnis, fehler)) {
            std::fprintf(stderr, "game %lld: %s%s\n", static_cast<long long>(n),
                         lauf.fehler.c_str(), fehler.c_str());
            return false;
        }
        patzer += lauf.ergebnis.patzer.size();
    }
    bench::zahl("analyse_spiel_median_ms", bench::median(ganz));
    bench::zahl("analyse_spiel_max_ms", bench::quantil(ganz, 1.0));
    bench::zahl("analyse_schritt_p99_ms", bench::quantil(schritte, 0.99));
    bench::zahl("analyse_schritt_max_ms", bench::quantil(schritte, 1.0));
    bench::zahl("analyse_patzer_je_spiel", static_cast<double>(patzer) / spiele);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const auto netz = bench::lade_gewichte("zb_bench_aufzeichnung");
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int bestand = argc > 2 ? std::atoi(argv[2]) : 100000;
    std::string ordner =
        (std::filesystem::temp_directory_path() / "zb-aufzeichnung-XXXXXX").string();
    if (!::mkdtemp(ordner.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    // With a third argument the generated file is left there, for a server to be started on.
    const std::string datei = argc > 3 ? std::string(argv[3]) : ordner + "/state.sqlite3";
    std::filesystem::remove(datei);
    std::string fehler;
    std::int64_t aktionen = 0;
    {
        Geladen geladen;
        auto speicher = Speicher::oeffne(datei, geladen, fehler);
        if (!speicher) {
            std::fprintf(stderr, "%s\n", fehler.c_str());
            return 1;
        }
        auto beginn = bench::Uhr::now();
        if (!spiele(*netz, anzahl, *speicher, aktionen)) {
            return 1;
        }
        bench::zahl("aufzeichnung_spiele_s", bench::mikros_seit(beginn) / 1e6);
    } // closing folds the write-ahead log into the file
    if (!analysiere(*netz, datei, anzahl)) {
        return 1;
    }
    const auto groesse = std::filesystem::file_size(datei);
    bench::zahl("aufzeichnung_spiele", anzahl);
    bench::zahl("aufzeichnung_aktionen_je_spiel", static_cast<double>(aktionen) / anzahl);
    bench::zahl("aufzeichnung_bytes_je_spiel", static_cast<double>(groesse) / anzahl);

    if (!vervielfache(datei, anzahl, bestand)) {
        return 1;
    }
    bench::zahl("aufzeichnung_bestand", bestand);
    bench::zahl("aufzeichnung_bestand_mb",
                static_cast<double>(std::filesystem::file_size(datei)) / (1 << 20));
    if (argc > 4) {
        Geladen geladen;
        auto speicher = Speicher::oeffne(datei, geladen, fehler);
        std::size_t lang = 0;
        if (!speicher || !riesiges_spiel(*netz, *speicher, bestand + 1, std::atoi(argv[4]), lang)) {
            std::fprintf(stderr, "%s\n", fehler.c_str());
            return 1;
        }
        bench::zahl("aufzeichnung_langes_spiel", bestand + 1);
        bench::zahl("aufzeichnung_langes_spiel_aktionen", static_cast<double>(lang));
    }
    auto beginn = bench::Uhr::now();
    Geladen geladen;
    auto speicher = Speicher::oeffne(datei, geladen, fehler);
    if (!speicher) {
        std::fprintf(stderr, "%s\n", fehler.c_str());
        return 1;
    }
    const double oeffnen = bench::mikros_seit(beginn) / 1000;
    auto weg = speicher->raeume_auf(wanduhr_ms() - std::int64_t{90} * 86400000, 1000, fehler);
    const double start = bench::mikros_seit(beginn) / 1000;
    bench::zahl("aufzeichnung_start_oeffnen_ms", oeffnen);
    bench::zahl("aufzeichnung_start_ms", start);
    bench::zahl("aufzeichnung_start_entfernt", weg ? static_cast<double>(*weg) : -1);

    // The web side's start reads the standings the file keeps.
    beginn = bench::Uhr::now();
    auto staende = speicher->wertungen(fehler);
    if (!staende) {
        std::fprintf(stderr, "%s\n", fehler.c_str());
        return 1;
    }
    bench::zahl("aufzeichnung_wertungen_ms", bench::mikros_seit(beginn) / 1000);
    bench::zahl("aufzeichnung_namen", static_cast<double>(staende->size()));

    beginn = bench::Uhr::now();
    auto seite = speicher->beendete(50, std::nullopt, fehler);
    bench::zahl("aufzeichnung_neueste_50_ms", bench::mikros_seit(beginn) / 1000);
    beginn = bench::Uhr::now();
    auto von = speicher->beendete_von("Anna", 50, std::nullopt, fehler);
    bench::zahl("aufzeichnung_spieler_50_ms", bench::mikros_seit(beginn) / 1000);
    beginn = bench::Uhr::now();
    auto protokoll = speicher->protokoll(bestand / 2, fehler);
    bench::zahl("aufzeichnung_ein_protokoll_ms", bench::mikros_seit(beginn) / 1000);
    if (!seite || !von || !protokoll || seite->size() != 50 || von->size() != 50) {
        std::fprintf(stderr, "reading back failed: %s\n", fehler.c_str());
        return 1;
    }
    speicher.reset();
    // Measured before the folder goes: without FILE the file is in it.
    bench::zahl("aufzeichnung_datei_mb",
                static_cast<double>(std::filesystem::file_size(datei)) / (1 << 20));
    std::filesystem::remove_all(ordner);
    if (argc <= 3) {
        std::filesystem::remove(datei);
    }
    return 0;
}

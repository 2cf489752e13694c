// SPDX-License-Identifier: MIT
// What it costs a state file of an older version to give back the space its packed logs free.
// Builds such a file: GAMES finished games (default 2000, copies of one game played by the
// manager) whose logs are kept a row per entry, in a file that keeps the space its deletes free.
// Then times what the server does with it: the one rewrite before it serves anybody, the packing
// of the logs two games per turn of its loop, and the slices that give the freed space back, one
// per turn; prints the file's size before and after each. Prints "key value" lines.
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "gewichte.h"
#include "server/speicher/spalten.h"
#include "server/speicher/speicher.h"
#include "server/spiel/bot.h"
#include "server/verwaltung/verwaltung.h"

using namespace zb;
using namespace zb::server;

namespace {

double datei_mb(const std::string& pfad) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(pfad, ec);
    return ec ? 0 : static_cast<double>(n) / 1e6;
}

// One game to its end: a human playing the rules of thumb against three bots.
Partie eine_partie(const Netz& netz) {
    Vorgaben vg;
    vg.wanduhr_ab_ms = 1'766'000'000'000;
    Verwaltung v(
        vg, 1, [](PartieNr, const std::string&, const std::string&) {}, netz);
    std::int64_t t = 0;
    const PartieNr n = v.beitreten(1, "Anna", "127.0.0.1", t).partie;
    v.starten(1, t);
    while (!v.partie(n)->spiel.beendet) {
        const Partie* p = v.partie(n);
        if (p->spiel.am_zug == 0) {
            if (!p->spiel.zug_offen) {
                v.wuerfeln(1, t);
            } else {
                v.ziehen(1, *faustregel_zug(p->spiel), t);
            }
            t += 500;
        } else {
            t += 1000;
            v.takt(t);
        }
    }
    return *v.partie(n);
}

// The file as an older version leaves it: every finished game's log in rows, none packed, and no
// space ever given back. False on failure.
bool mache_alt(const std::string& datei, const Partie& vorlage, int spiele) {
    {
        Geladen geladen;
        std::string fehler;
        auto speicher = Speicher::oeffne(datei, geladen, fehler);
        for (int i = 1; speicher && i <= spiele; ++i) {
            Partie p = vorlage;
            p.nummer = i;
            if (!speicher->schreibe(p, fehler)) {
                speicher.reset();
            }
        }
        if (!speicher) {
            std::fprintf(stderr, "%s\n", fehler.c_str());
            return false;
        }
    }
    sqlite3* db = nullptr;
    sqlite3_stmt* q = nullptr;
    bool ok =
        sqlite3_open(datei.c_str(), &db) == SQLITE_OK &&
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "INSERT INTO aktion VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", -1,
                           &q, nullptr) == SQLITE_OK;
    for (int i = 1; ok && i <= spiele; ++i) {
        for (std::size_t k = 0; ok && k < vorlage.protokoll.size(); ++k) {
            binde_aktion(q, i, k + 1, vorlage.protokoll[k]);
            ok = sqlite3_step(q) == SQLITE_DONE;
            sqlite3_reset(q);
        }
    }
    sqlite3_finalize(q);
    ok = ok && sqlite3_exec(db, "DELETE FROM ablauf; COMMIT; PRAGMA auto_vacuum = NONE; VACUUM",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        std::fprintf(stderr, "the older file: %s\n", sqlite3_errmsg(db));
    }
    sqlite3_close(db);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const int spiele = argc > 1 ? std::atoi(argv[1]) : 2000;
    const auto netz = bench::lade_gewichte("zb_bench_freigabe");
    std::string ordner = (std::filesystem::temp_directory_path() / "zb-freigabe-XXXXXX").string();
    if (!::mkdtemp(ordner.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string datei = ordner + "/state.sqlite3";
    const Partie vorlage = eine_partie(*netz);
    if (!mache_alt(datei, vorlage, spiele)) {
        return 1;
    }
    bench::zahl("freigabe_spiele", spiele);
    bench::zahl("freigabe_aktionen_je_spiel", static_cast<double>(vorlage.protokoll.size()));
    bench::zahl("freigabe_alt_mb", datei_mb(datei));

    Geladen geladen;
    std::string fehler;
    auto speicher = Speicher::oeffne(datei, geladen, fehler);
    auto noetig = speicher ? speicher->braucht_verdichtung(fehler) : std::nullopt;
    if (!noetig || !*noetig) {
        std::fprintf(stderr, "the older file needs no rewrite: %s\n", fehler.c_str());
        return 1;
    }
    auto beginn = bench::Uhr::now();
    auto verdichtet = speicher->verdichte(fehler);
    if (!verdichtet) {
        std::fprintf(stderr, "rewrite: %s\n", fehler.c_str());
        return 1;
    }
    bench::zahl("freigabe_umschreiben_s", bench::mikros_seit(beginn) / 1e6);
    bench::zahl("freigabe_umgeschrieben_mb", datei_mb(datei));

    beginn = bench::Uhr::now();
    std::vector<double> takte;
    for (bool fertig = false; !fertig;) {
        const auto takt = bench::Uhr::now();
        auto u = speicher->packe_alte(2, fehler);
        if (!u) {
            std::fprintf(stderr, "packing: %s\n", fehler.c_str());
            return 1;
        }
        takte.push_back(bench::mikros_seit(takt) / 1000);
        fertig = u->fertig;
    }
    bench::zahl("freigabe_packen_s", bench::mikros_seit(beginn) / 1e6);
    bench::zahl("freigabe_packen_takt_max_ms", bench::quantil(takte, 1.0));
    bench::zahl("freigabe_gepackt_mb", datei_mb(datei) + datei_mb(datei + "-wal"));

    beginn = bench::Uhr::now();
    takte.clear();
    std::int64_t seiten = 0;
    std::int64_t bytes = 0;
    for (bool fertig = false; !fertig;) {
        const auto takt = bench::Uhr::now();
        auto f = speicher->gib_frei(fehler);
        if (!f) {
            std::fprintf(stderr, "giving back: %s\n", fehler.c_str());
            return 1;
        }
        takte.push_back(bench::mikros_seit(takt) / 1000);
        seiten += f->seiten;
        bytes += f->bytes;
        fertig = f->fertig;
    }
    bench::zahl("freigabe_s", bench::mikros_seit(beginn) / 1e6);
    bench::zahl("freigabe_seiten", static_cast<double>(seiten));
    bench::zahl("freigabe_mb", static_cast<double>(bytes) / 1e6);
    // The last slice folds the write-ahead log back into the file, which then shrinks on disk.
    bench::zahl("freigabe_stuecke", static_cast<double>(takte.size()));
    bench::zahl("freigabe_letztes_stueck_ms", takte.back());
    takte.pop_back();
    if (!takte.empty()) {
        bench::zahl("freigabe_stueck_median_ms", bench::median(takte));
        bench::zahl("freigabe_stueck_max_ms", bench::quantil(takte, 1.0));
    }
    bench::zahl("freigabe_danach_mb", datei_mb(datei) + datei_mb(datei + "-wal"));
    speicher.reset();
    std::filesystem::remove_all(ordner);
    return 0;
}

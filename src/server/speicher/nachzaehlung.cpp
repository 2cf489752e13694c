// SPDX-License-Identifier: MIT
#include "server/speicher/nachzaehlung.h"

#include <sqlite3.h>

#include <cstdio>

#include "server/speicher/wertungsabfragen.h"
#include "server/speicher/wertungsspalten.h"

namespace zb::server {

namespace {

// One read transaction for the whole check: a server writing the file meanwhile changes
// nothing it sees.
struct Lesetransaktion {
    sqlite3* db;
    bool ok;
    explicit Lesetransaktion(sqlite3* d)
        : db(d), ok(sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
    ~Lesetransaktion() {
        if (ok) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    Lesetransaktion(const Lesetransaktion&) = delete;
    Lesetransaktion& operator=(const Lesetransaktion&) = delete;
};

// A standing as the check's lines show it, with every digit of its numbers: two that differ in
// the last bit must not read alike.
std::string als_text(const Spielerwertung& w) {
    auto zahl = [](double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%.17g", x);
        return std::string(b);
    };
    std::string t = "mu ";
    t.append(zahl(w.wertung.mu))
        .append(", sigma ")
        .append(zahl(w.wertung.sigma))
        .append(", ")
        .append(std::to_string(w.spiele))
        .append(" games, places");
    for (int n : w.plaetze) {
        t.append(" ").append(std::to_string(n));
    }
    return t.append(", last game ").append(std::to_string(w.letzte));
}

// One line for each name whose standing on file (`ist`) is not the one counted again (`soll`,
// which this uses up), or that only one of them has.
std::vector<std::string>
unterschiede(const std::vector<std::pair<std::string, Spielerwertung>>& ist, Rangliste& soll) {
    std::vector<std::string> zeilen;
    for (const auto& [name, w] : ist) {
        auto it = soll.spieler.find(name);
        if (it == soll.spieler.end()) {
            zeilen.push_back(name + ": on file (" + als_text(w) + "), but no game rates it");
        } else {
            if (!(it->second == w)) {
                zeilen.push_back(name + ": on file " + als_text(w) + "; counted again " +
                                 als_text(it->second));
            }
            soll.spieler.erase(it);
        }
    }
    for (const auto& [name, w] : soll.spieler) {
        zeilen.push_back(name + ": not on file; counted again " + als_text(w));
    }
    return zeilen;
}

} // namespace

std::optional<Wertungspruefung> zaehle_nach(Datei& datei, Wertungsabfragen& abfragen,
                                            std::string& fehler) {
    Lesetransaktion lesen(datei.db());
    if (!lesen.ok) {
        fehler = datei.sqlite_fehler();
        return std::nullopt;
    }
    Rangliste soll;
    Wertungspruefung p;
    Anweisung basis_q(datei.db(), "SELECT name, " ZB_STAND_SPALTEN " FROM wertung_basis");
    auto basis = lies_staende(basis_q.get(), fehler);
    if (!basis) {
        fehler = "the basis: " + fehler;
        return std::nullopt;
    }
    soll.spieler.insert(basis->begin(), basis->end());
    Anweisung q(datei.db(), std::string(AUSGANG_SQL)
                                .append("WHERE gewertet IS NOT NULL ORDER BY gewertet, platz")
                                .c_str());
    if (auto schlecht = lies_ausgaenge(q.get(), [&](const Ausgang& a) {
            ++p.spiele;
            soll.trage_ein(a);
            return true;
        })) {
        fehler = *schlecht;
        return std::nullopt;
    }
    auto ist = abfragen.alle(fehler);
    if (!ist) {
        return std::nullopt;
    }
    p.namen = ist->size();
    p.unterschiede = unterschiede(*ist, soll);
    return p;
}

} // namespace zb::server

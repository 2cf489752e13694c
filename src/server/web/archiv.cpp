// SPDX-License-Identifier: MIT
#include "server/web/archiv.h"

#include "server/web/json_schreiber.h"
#include "shared/utf8.h"

namespace zb::web {

namespace {

using server::Aktion;

JsonSchreiber& farbe(JsonSchreiber& j, int f) {
    return f < 0 || f >= ANZAHL_FARBEN ? j.null()
                                       : j.wort(REIHENFOLGE[static_cast<std::size_t>(f)]);
}

JsonSchreiber& zelle(JsonSchreiber& j, Zelle z) {
    return j.liste().zahl(z.spalte).zahl(z.zeile).ende();
}

// The fields of a seat: its colour, the name it is shown under and who held it.
void sitz_felder(JsonSchreiber& j, int f, std::string_view name, bool mensch) {
    farbe(j.feld("farbe"), f);
    j.feld("name").text(name);
    j.feld("art").wort(mensch ? "mensch" : "bot");
}

// A name's standing: the rating's belief, its conservative worth and the games rated.
void wertung_felder(JsonSchreiber& j, const server::Spielerwertung& e) {
    j.feld("mu").zahl(e.wertung.mu);
    j.feld("sigma").zahl(e.wertung.sigma);
    j.feld("wert").zahl(e.wertung.konservativ());
    j.feld("spiele").zahl(e.spiele);
}

// One entry of the log with what its kind holds.
void aktion(JsonSchreiber& j, const Aktion& a) {
    j.objekt();
    j.feld("zeit_ms").zahl(a.zeit_ms);
    j.feld("art").wort(server::art_name(a.art));
    farbe(j.feld("farbe"), a.art == Aktion::Art::Start ? -1 : a.farbe);
    switch (a.art) {
    case Aktion::Art::Beitritt:
        j.feld("name").text(a.text);
        break;
    case Aktion::Art::Wurf:
        j.feld("augen").zahl(a.augen());
        break;
    case Aktion::Art::Zug:
        j.feld("figur").zahl(a.figur()).feld("von").zahl(a.von()).feld("nach").zahl(a.nach());
        break;
    case Aktion::Art::Schlag:
        farbe(j.feld("opfer_farbe"), a.opfer_farbe()).feld("opfer_figur").zahl(a.opfer_figur());
        break;
    case Aktion::Art::Fertig:
        j.feld("platz").zahl(a.platz());
        break;
    case Aktion::Art::Abgang:
    case Aktion::Art::Bot:
    case Aktion::Art::Start:
    case Aktion::Art::Chat:
        break;
    }
    j.ende();
}

// A board as the page draws it: whose turn, the die and the 16 pieces' cells.
void brett(JsonSchreiber& j, const server::Brett& b) {
    j.objekt();
    farbe(j.feld("am_zug"), b.am_zug);
    j.feld("wuerfel");
    b.wuerfel ? j.zahl(*b.wuerfel) : j.null();
    j.feld("figuren").liste();
    for (Zelle z : b.figuren) {
        zelle(j, z);
    }
    j.ende().ende();
}

void patzer(JsonSchreiber& j, const server::GezeigterPatzer& p) {
    j.objekt();
    j.feld("schritt").zahl(static_cast<std::int64_t>(p.schritt));
    farbe(j.feld("farbe"), p.farbe);
    j.feld("figur").zahl(p.figur);
    j.feld("besser").zahl(p.besser);
    zelle(j.feld("besser_nach"), p.besser_nach);
    j.feld("chance").zahl(p.chance);
    j.feld("beste").zahl(p.beste);
    j.feld("verlust").zahl(p.verlust);
    j.ende();
}

// "analyse", "analyse_bewertung", "patzer" and "fehler" of a replay.
void analyse_felder(JsonSchreiber& j, const server::Wiedergabe& w) {
    j.feld("analyse").wort(server::stand_name(w.analyse));
    j.feld("analyse_bewertung");
    w.analyse_bewertung ? j.text(*w.analyse_bewertung) : j.null();
    j.feld("patzer").liste();
    for (const auto& p : w.patzer) {
        patzer(j, p);
    }
    j.ende();
    j.feld("fehler");
    w.fehler ? j.text(*w.fehler) : j.null();
}

// The cursor of the page after these games: the last one's end time and number, or null.
void weiter(JsonSchreiber& j, const std::vector<server::BeendetePartie>& spiele, bool mehr) {
    j.feld("weiter");
    if (mehr && !spiele.empty()) {
        j.wort(std::to_string(spiele.back().beendet_ms) + "-" +
               std::to_string(spiele.back().nummer));
    } else {
        j.null();
    }
}

} // namespace

std::string protokoll_json(const Verlauf& v) {
    const server::Wiedergabe& w = v.wiedergabe;
    JsonSchreiber j(256 + w.aktionen.size() * 400);
    j.objekt();
    j.feld("nummer").zahl(v.nummer);
    j.feld("zustand").text(v.zustand);
    j.feld("plaetze").liste();
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const auto& s = v.plaetze[static_cast<std::size_t>(f)];
        j.objekt();
        sitz_felder(j, f, s.name, s.mensch);
        j.ende();
    }
    j.ende();
    j.feld("aktionen").liste();
    for (const Aktion& a : w.aktionen) {
        aktion(j, a);
    }
    j.ende();
    j.feld("stellungen").liste();
    for (const server::Brett& b : w.bretter) {
        brett(j, b);
    }
    j.ende();
    // Each colour's chance to win at each board, one row of four per board.
    j.feld("chancen").liste();
    for (const auto& zeile : w.chancen) {
        j.liste();
        for (double c : zeile) {
            j.zahl(c);
        }
        j.ende();
    }
    j.ende();
    j.feld("bewertung").text(w.bewertung);
    analyse_felder(j, w);
    j.ende();
    return j.fertig();
}

std::string rangliste_json(const server::Rangliste& liste) {
    JsonSchreiber j;
    j.objekt().feld("spieler").liste();
    int rang = 0;
    for (const auto* eintrag : liste.rangfolge()) {
        const auto& [name, e] = *eintrag;
        j.objekt();
        j.feld("rang").zahl(++rang);
        j.feld("name").text(name);
        wertung_felder(j, e);
        j.ende();
    }
    j.ende().ende();
    return j.fertig();
}

std::optional<Teilnahme> teilnahme(const server::BeendetePartie& b, const std::string& name) {
    std::optional<Teilnahme> beste;
    const auto& platzierung = b.endstand.platzierung;
    for (std::size_t i = 0; i < platzierung.size(); ++i) {
        const int f = platzierung[i];
        if (f < 0 || f >= ANZAHL_FARBEN) {
            continue;
        }
        if (server::wertungs_name(b.plaetze[static_cast<std::size_t>(f)], b.bot_stufe) == name) {
            beste = Teilnahme{f, static_cast<int>(i) + 1};
            break; // the order of finishing: the first found is the best place
        }
    }
    return beste;
}

namespace {

// One short array per point of the thinned series: [game of the name, game number, place, mu,
// sigma].
void verlauf(JsonSchreiber& j, const std::vector<server::Wertungspunkt>& punkte) {
    j.feld("verlauf").liste();
    for (const auto& p : punkte) {
        j.liste().zahl(p.spiel).zahl(p.nummer).zahl(p.platz);
        j.drei_stellen(p.wertung.mu).drei_stellen(p.wertung.sigma).ende();
    }
    j.ende();
}

// The player's games on this page: each with the player's best place and colour, and the names
// of all four seats.
void letzte(JsonSchreiber& j, const Spielerseite& s) {
    j.feld("letzte").liste();
    for (const auto& b : s.spiele) {
        auto t = teilnahme(b, s.name);
        if (!t) {
            continue;
        }
        j.objekt();
        j.feld("nummer").zahl(b.nummer);
        j.feld("beendet_ms").zahl(b.beendet_ms);
        j.feld("platz").zahl(t->platz);
        farbe(j.feld("farbe"), t->farbe);
        j.feld("plaetze").liste();
        for (const auto& sitz : b.plaetze) {
            j.text(server::wertungs_name(sitz, b.bot_stufe));
        }
        j.ende().ende();
    }
    j.ende();
}

} // namespace

std::string spieler_json(const Spielerseite& s) {
    JsonSchreiber j(1024 + s.verlauf.size() * 40 + s.spiele.size() * 160);
    j.objekt();
    j.feld("name").text(s.name);
    j.feld("rang").zahl(s.rang);
    wertung_felder(j, s.stand);
    j.feld("plaetze").liste();
    for (int n : s.stand.plaetze) {
        j.zahl(n);
    }
    j.ende();
    verlauf(j, s.verlauf);
    letzte(j, s);
    weiter(j, s.spiele, s.mehr);
    j.ende();
    return j.fertig();
}

namespace {

// The place colour `f` took in a finished game (1 first), 0 when none is on file.
int platz_von(const server::BeendetePartie& b, int f) {
    int platz = 0;
    for (std::size_t i = 0; i < b.endstand.platzierung.size(); ++i) {
        if (b.endstand.platzierung[i] == f) {
            platz = static_cast<int>(i) + 1;
        }
    }
    return platz;
}

} // namespace

std::string beendete_json(const std::vector<server::BeendetePartie>& spiele, bool mehr) {
    JsonSchreiber j;
    j.objekt().feld("spiele").liste();
    for (const auto& b : spiele) {
        j.objekt();
        j.feld("nummer").zahl(b.nummer);
        j.feld("beendet_ms").zahl(b.beendet_ms);
        j.feld("plaetze").liste();
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            const auto& s = b.plaetze[static_cast<std::size_t>(f)];
            j.objekt();
            sitz_felder(j, f, server::wertungs_name(s, b.bot_stufe), s.mensch);
            const int platz = platz_von(b, f);
            j.feld("platz");
            platz > 0 ? j.zahl(platz) : j.null();
            j.ende();
        }
        j.ende().ende();
    }
    j.ende();
    weiter(j, spiele, mehr);
    j.ende();
    return j.fertig();
}

std::optional<std::string> name_aus_pfad(std::string_view segment, std::size_t max_bytes) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string name;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        char c = segment[i];
        if (c == '/') {
            return std::nullopt;
        }
        if (c == '%') {
            if (i + 2 >= segment.size()) {
                return std::nullopt;
            }
            const int hoch = hex(segment[i + 1]);
            const int tief = hex(segment[i + 2]);
            if (hoch < 0 || tief < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(hoch * 16 + tief);
            i += 2;
        }
        name.push_back(c);
        if (name.size() > max_bytes) {
            return std::nullopt;
        }
    }
    if (name.empty() || !ist_utf8(name)) {
        return std::nullopt;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            return std::nullopt;
        }
    }
    return name;
}

} // namespace zb::web

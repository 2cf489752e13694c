// SPDX-License-Identifier: MIT
#include "server/web/archiv.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "server/spiel/bewertung.h"
#include "server/spiel/nachspiel.h"
#include "shared/utf8.h"

namespace zb::web {

namespace {

using server::Aktion;
using Json = nlohmann::json;

// The text's JSON form. Names were cleaned on the way in; replacing instead of throwing keeps
// a stray byte from ever taking the server down.
void text(std::string& aus, std::string_view s) {
    aus += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Numbers are written by hand, not through JSON objects: a bot level's history has a point for
// each of its games, a hundred thousand on a busy server, and this is several times faster.
void zahl(std::string& aus, double x) {
    if (!std::isfinite(x)) {
        aus += "null";
        return;
    }
    char puffer[32];
    auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, x);
    aus.append(puffer, ec == std::errc() ? ende : puffer);
}

// Three decimals, enough for a plot and a third of the bytes of a double's shortest form.
void drei_stellen(std::string& aus, double x) {
    if (!std::isfinite(x)) {
        aus += "null";
        return;
    }
    char puffer[48];
    auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, x, std::chars_format::fixed, 3);
    aus.append(puffer, ec == std::errc() ? ende : puffer);
}

void zahl(std::string& aus, std::int64_t x) {
    char puffer[24];
    auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, x);
    aus.append(puffer, ec == std::errc() ? ende : puffer);
}

void zahl(std::string& aus, int x) {
    zahl(aus, static_cast<std::int64_t>(x));
}

void farbe(std::string& aus, int f) {
    if (f < 0 || f >= ANZAHL_FARBEN) {
        aus += "null";
        return;
    }
    aus += '"';
    aus += REIHENFOLGE[static_cast<std::size_t>(f)];
    aus += '"';
}

// "key": as the start of a field, with the comma before all but the first.
void feld(std::string& aus, std::string_view name, bool erstes = false) {
    if (!erstes) {
        aus += ',';
    }
    aus += '"';
    aus += name;
    aus += "\":";
}

void aktion(std::string& aus, const Aktion& a) {
    aus += '{';
    feld(aus, "zeit_ms", true);
    zahl(aus, a.zeit_ms);
    feld(aus, "art");
    aus += '"';
    aus += server::art_name(a.art);
    aus += '"';
    feld(aus, "farbe");
    farbe(aus, a.art == Aktion::Art::Start ? -1 : a.farbe);
    switch (a.art) {
    case Aktion::Art::Beitritt:
        feld(aus, "name");
        text(aus, a.text);
        break;
    case Aktion::Art::Wurf:
        feld(aus, "augen");
        zahl(aus, a.a);
        break;
    case Aktion::Art::Zug:
        feld(aus, "figur");
        zahl(aus, a.a);
        feld(aus, "von");
        zahl(aus, a.b);
        feld(aus, "nach");
        zahl(aus, a.c);
        break;
    case Aktion::Art::Schlag:
        feld(aus, "opfer_farbe");
        farbe(aus, a.a);
        feld(aus, "opfer_figur");
        zahl(aus, a.b);
        break;
    case Aktion::Art::Fertig:
        feld(aus, "platz");
        zahl(aus, a.a);
        break;
    case Aktion::Art::Abgang:
    case Aktion::Art::Bot:
    case Aktion::Art::Start:
    case Aktion::Art::Chat:
        break;
    }
    aus += '}';
}

void zelle(std::string& aus, Zelle z) {
    aus += '[';
    zahl(aus, z.spalte);
    aus += ',';
    zahl(aus, z.zeile);
    aus += ']';
}

// A board as the page draws it: whose turn, the die (none before the first roll) and the 16
// pieces' cells in colour and piece order.
void stellung(std::string& aus, const server::Spiel& s, bool gestartet, bool gewuerfelt) {
    aus += '{';
    feld(aus, "am_zug", true);
    farbe(aus, gestartet && !s.beendet ? s.am_zug : -1);
    feld(aus, "wuerfel");
    if (gewuerfelt) {
        zahl(aus, s.wurf);
    } else {
        aus += "null";
    }
    feld(aus, "figuren");
    aus += '[';
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            if (f + i > 0) {
                aus += ',';
            }
            zelle(aus, server::raster_pos(f, i, s.schritt[f][i]));
        }
    }
    aus += "]}";
}

// Where the better move of a blunder would have put its piece: the cell after it, from the
// position the blunder was made in.
std::optional<Zelle> besser_nach(const server::Spiel& vorher, const server::Patzer& p) {
    for (const server::Zug& z : server::legale_zuege(vorher, vorher.wurf)) {
        if (z.figur == p.besser) {
            return server::raster_pos(p.farbe, z.figur, z.nach);
        }
    }
    return std::nullopt;
}

void patzer_liste(std::string& aus, const Verlauf& v, const std::vector<std::size_t>& schritt_von,
                  const std::vector<server::Spiel>& stellungen) {
    aus += '[';
    bool erstes = true;
    const auto& log = *v.protokoll;
    for (const server::Patzer& p : v.analyse->patzer) {
        if (p.aktion >= log.size() || log[p.aktion].art != Aktion::Art::Zug) {
            continue; // kept for another log than the one on file: nothing to point at
        }
        const std::size_t schritt = schritt_von[p.aktion];
        auto ziel = besser_nach(stellungen[schritt], p);
        if (!ziel) {
            continue;
        }
        if (!erstes) {
            aus += ',';
        }
        erstes = false;
        aus += '{';
        feld(aus, "schritt", true);
        zahl(aus, static_cast<std::int64_t>(schritt));
        feld(aus, "farbe");
        farbe(aus, p.farbe);
        feld(aus, "figur");
        zahl(aus, p.figur);
        feld(aus, "besser");
        zahl(aus, p.besser);
        feld(aus, "besser_nach");
        zelle(aus, *ziel);
        feld(aus, "chance");
        zahl(aus, p.chance);
        feld(aus, "beste");
        zahl(aus, p.beste);
        feld(aus, "verlust");
        zahl(aus, p.beste - p.chance);
        aus += '}';
    }
    aus += ']';
}

// The steps the page counts: every entry of the log but the chat.
struct Schritte {
    std::vector<std::size_t> gezeigt;     // the entries shown, by their index in the log
    std::vector<std::size_t> schritt_von; // for each entry, the number of those shown before it
};

Schritte schritte_von(const std::vector<Aktion>& log) {
    Schritte s;
    s.schritt_von.resize(log.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        s.schritt_von[i] = s.gezeigt.size();
        if (log[i].art != Aktion::Art::Chat) {
            s.gezeigt.push_back(i);
        }
    }
    return s;
}

// The board before the first step and after each one shown; none when the replay failed.
std::vector<server::Spiel> gezeigte_stellungen(const server::Nachspiel& nachspiel,
                                               const Schritte& schritte) {
    std::vector<server::Spiel> stellungen;
    if (nachspiel.ok()) {
        stellungen.reserve(schritte.gezeigt.size() + 1);
        stellungen.push_back(nachspiel.stellungen[0]);
        for (std::size_t i : schritte.gezeigt) {
            stellungen.push_back(nachspiel.stellungen[i + 1]);
        }
    }
    return stellungen;
}

void plaetze(std::string& aus, const Verlauf& v) {
    aus += '[';
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const auto& s = v.plaetze[static_cast<std::size_t>(f)];
        aus += f > 0 ? ",{" : "{";
        feld(aus, "farbe", true);
        farbe(aus, f);
        feld(aus, "name");
        text(aus, s.name);
        feld(aus, "art");
        aus += s.mensch ? "\"mensch\"" : "\"bot\"";
        aus += '}';
    }
    aus += ']';
}

void aktionen(std::string& aus, const std::vector<Aktion>& log, const Schritte& schritte) {
    aus += '[';
    for (std::size_t k = 0; k < schritte.gezeigt.size(); ++k) {
        if (k > 0) {
            aus += ',';
        }
        aktion(aus, log[schritte.gezeigt[k]]);
    }
    aus += ']';
}

// The boards of gezeigte_stellungen; whose turn and the die show only once the game was
// started and the die first rolled, as the log up to each board tells.
void stellungen_liste(std::string& aus, const std::vector<Aktion>& log, const Schritte& schritte,
                      const std::vector<server::Spiel>& stellungen) {
    aus += '[';
    bool gestartet = false;
    bool gewuerfelt = false;
    for (std::size_t k = 0; k < stellungen.size(); ++k) {
        if (k > 0) {
            const Aktion::Art art = log[schritte.gezeigt[k - 1]].art;
            gestartet = gestartet || art == Aktion::Art::Start;
            gewuerfelt = gewuerfelt || art == Aktion::Art::Wurf;
            aus += ',';
        }
        stellung(aus, stellungen[k], gestartet, gewuerfelt);
    }
    aus += ']';
}

// Each colour's chance to win at each board, one row of four per board.
void chancen(std::string& aus, const server::Netz& netz,
             const std::vector<server::Spiel>& stellungen) {
    aus += '[';
    const auto verlauf = server::chancen_verlauf(netz, stellungen);
    for (std::size_t k = 0; k < verlauf.size(); ++k) {
        aus += k > 0 ? ",[" : "[";
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            if (f > 0) {
                aus += ',';
            }
            zahl(aus, verlauf[k][static_cast<std::size_t>(f)]);
        }
        aus += ']';
    }
    aus += ']';
}

} // namespace

std::string protokoll_json(const Verlauf& v, const server::Netz& netz) {
    static const std::vector<Aktion> leer;
    const auto& log = v.protokoll ? *v.protokoll : leer;
    const Schritte schritte = schritte_von(log);
    server::Nachspiel nachspiel = server::spiele_nach(log, v.endstand);
    const std::vector<server::Spiel> stellungen = gezeigte_stellungen(nachspiel, schritte);

    std::string aus;
    aus.reserve(256 + schritte.gezeigt.size() * 400);
    aus += '{';
    feld(aus, "nummer", true);
    zahl(aus, v.nummer);
    feld(aus, "zustand");
    text(aus, v.zustand);
    feld(aus, "plaetze");
    plaetze(aus, v);
    feld(aus, "aktionen");
    aktionen(aus, log, schritte);
    feld(aus, "stellungen");
    stellungen_liste(aus, log, schritte, stellungen);
    feld(aus, "chancen");
    chancen(aus, netz, stellungen);
    // The chances are worked out now, by the weights loaded; the blunders were found when the
    // analysis was made, by the weights it names, which may be older ones while it waits to be
    // made again.
    feld(aus, "bewertung");
    text(aus, server::netz_kennung(netz));
    // A log that does not replay is never analysed.
    const bool analysiert = v.analyse && nachspiel.ok();
    feld(aus, "analyse");
    text(aus, nachspiel.ok() ? v.analyse_stand : "keine");
    feld(aus, "analyse_bewertung");
    if (analysiert) {
        text(aus, v.analyse->bewertung);
    } else {
        aus += "null";
    }
    feld(aus, "patzer");
    if (analysiert) {
        patzer_liste(aus, v, schritte.schritt_von, stellungen);
    } else {
        aus += "[]";
    }
    feld(aus, "fehler");
    if (!v.unlesbar.empty()) {
        text(aus, v.unlesbar);
    } else if (nachspiel.ok()) {
        aus += "null";
    } else {
        text(aus, nachspiel.fehler);
    }
    aus += '}';
    return aus;
}

std::string rangliste_json(const server::Rangliste& liste) {
    std::string aus = "{\"spieler\":[";
    int rang = 0;
    for (const auto* eintrag : liste.rangfolge()) {
        const auto& [name, e] = *eintrag;
        aus += rang > 0 ? ",{" : "{";
        feld(aus, "rang", true);
        zahl(aus, ++rang);
        feld(aus, "name");
        text(aus, name);
        feld(aus, "mu");
        zahl(aus, e.wertung.mu);
        feld(aus, "sigma");
        zahl(aus, e.wertung.sigma);
        feld(aus, "wert");
        zahl(aus, e.wertung.konservativ());
        feld(aus, "spiele");
        zahl(aus, e.spiele);
        aus += '}';
    }
    aus += "]}";
    return aus;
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

// The cursor of the page after these games: the last one's end time and number, or null.
static void weiter(std::string& aus, const std::vector<server::BeendetePartie>& spiele, bool mehr) {
    if (mehr && !spiele.empty()) {
        aus += '"';
        zahl(aus, spiele.back().beendet_ms);
        aus += '-';
        zahl(aus, spiele.back().nummer);
        aus += '"';
    } else {
        aus += "null";
    }
}

std::string spieler_json(const Spielerseite& s) {
    const server::Spielerwertung& e = s.stand;
    std::string aus;
    aus.reserve(1024 + s.verlauf.size() * 40 + s.spiele.size() * 160);
    aus += '{';
    feld(aus, "name", true);
    text(aus, s.name);
    feld(aus, "rang");
    zahl(aus, s.rang);
    feld(aus, "mu");
    zahl(aus, e.wertung.mu);
    feld(aus, "sigma");
    zahl(aus, e.wertung.sigma);
    feld(aus, "wert");
    zahl(aus, e.wertung.konservativ());
    feld(aus, "spiele");
    zahl(aus, e.spiele);
    feld(aus, "plaetze");
    aus += '[';
    for (std::size_t i = 0; i < e.plaetze.size(); ++i) {
        if (i > 0) {
            aus += ',';
        }
        zahl(aus, e.plaetze[i]);
    }
    aus += ']';
    // One short array per point of the thinned series: [game of the name, game number, place,
    // mu, sigma].
    feld(aus, "verlauf");
    aus += '[';
    for (std::size_t i = 0; i < s.verlauf.size(); ++i) {
        const auto& p = s.verlauf[i];
        aus += i > 0 ? ",[" : "[";
        zahl(aus, p.spiel);
        aus += ',';
        zahl(aus, p.nummer);
        aus += ',';
        zahl(aus, p.platz);
        aus += ',';
        drei_stellen(aus, p.wertung.mu);
        aus += ',';
        drei_stellen(aus, p.wertung.sigma);
        aus += ']';
    }
    aus += ']';
    feld(aus, "letzte");
    aus += '[';
    bool erstes = true;
    for (const auto& b : s.spiele) {
        auto t = teilnahme(b, s.name);
        if (!t) {
            continue;
        }
        aus += erstes ? "{" : ",{";
        erstes = false;
        feld(aus, "nummer", true);
        zahl(aus, b.nummer);
        feld(aus, "beendet_ms");
        zahl(aus, b.beendet_ms);
        feld(aus, "platz");
        zahl(aus, t->platz);
        feld(aus, "farbe");
        farbe(aus, t->farbe);
        feld(aus, "plaetze");
        aus += '[';
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            if (f > 0) {
                aus += ',';
            }
            text(aus, server::wertungs_name(b.plaetze[static_cast<std::size_t>(f)], b.bot_stufe));
        }
        aus += "]}";
    }
    aus += "],\"weiter\":";
    weiter(aus, s.spiele, s.mehr);
    aus += '}';
    return aus;
}

std::string beendete_json(const std::vector<server::BeendetePartie>& spiele, bool mehr) {
    std::string aus = "{\"spiele\":[";
    for (std::size_t k = 0; k < spiele.size(); ++k) {
        const auto& b = spiele[k];
        aus += k > 0 ? ",{" : "{";
        feld(aus, "nummer", true);
        zahl(aus, b.nummer);
        feld(aus, "beendet_ms");
        zahl(aus, b.beendet_ms);
        feld(aus, "plaetze");
        aus += '[';
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            const auto& s = b.plaetze[static_cast<std::size_t>(f)];
            int platz = 0;
            for (std::size_t i = 0; i < b.endstand.platzierung.size(); ++i) {
                if (b.endstand.platzierung[i] == f) {
                    platz = static_cast<int>(i) + 1;
                }
            }
            aus += f > 0 ? ",{" : "{";
            feld(aus, "farbe", true);
            farbe(aus, f);
            feld(aus, "name");
            text(aus, server::wertungs_name(s, b.bot_stufe));
            feld(aus, "art");
            aus += s.mensch ? "\"mensch\"" : "\"bot\"";
            feld(aus, "platz");
            if (platz > 0) {
                zahl(aus, platz);
            } else {
                aus += "null";
            }
            aus += '}';
        }
        aus += "]}";
    }
    aus += "],\"weiter\":";
    weiter(aus, spiele, mehr);
    aus += '}';
    return aus;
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

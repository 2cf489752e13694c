// SPDX-License-Identifier: MIT
#include "server/web/brett_svg.h"

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/brett.h"
#include "shared/brett_aussehen.h"
#include "shared/farben.h"

namespace zb::web {

namespace {

using namespace aussehen;

// What only the pages draw. The result's texts in the sizes of the client's title and ranking
// fonts.
constexpr int TITEL_GROESSE = 32;
constexpr int ZEILE_GROESSE = 20;
// On the play page a piece that may move gets a ring this far out, and a tap this close to it
// (in board units) picks it: on a phone the pieces are smaller than a finger, and the nearest
// one wins.
constexpr int AUSWAHL_RADIUS = RADIUS_FIGUR + 8;
constexpr int TIPP_RADIUS = 54;
// The replay rings the cell of a better move with a dashed circle.
constexpr int BESSER_RADIUS = RADIUS_FIGUR + 7;
constexpr int BESSER_BREITE = 4;
constexpr const char* BESSER_STRICH = "6 4";

// Each colour's mark, so that no colour is told by its hue alone: a triangle, a square, a cross
// and a diamond, drawn dark on the colour's fields and pieces (dark on all four colours has a
// contrast of at least 4.5 : 1). Shapes in a 20 x 20 box around the centre.
constexpr const char* MARKEN[ANZAHL_FARBEN] = {
    "M0,-8 L8,6 L-8,6 Z",                                               // GELB
    "M-6,-6 H6 V6 H-6 Z",                                               // GRUEN
    "M-2.5,-8 H2.5 V-2.5 H8 V2.5 H2.5 V8 H-2.5 V2.5 H-8 V-2.5 H-2.5 Z", // ROT
    "M0,-8.5 L8.5,0 L0,8.5 L-8.5,0 Z",                                  // BLAU
};
constexpr int MARKE_FELD = 20;  // the mark's size on a field
constexpr int MARKE_FIGUR = 22; // and on a piece
constexpr const char* MARKE_FARBE = "rgb(20,20,20)";

std::string rgb(RGB c) {
    return "rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
           ")";
}

std::string zahl(double n) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", n);
    return text;
}

// A field: its fill and, drawn inside the radius like the client's ring, the outline.
void feld(std::string& aus, Zelle z, RGB fuellung) {
    const Pixel p = grid_zu_pixel(z.spalte, z.zeile);
    aus += "<circle cx=\"" + zahl(p.x) + "\" cy=\"" + zahl(p.y) + "\" r=\"" + zahl(RADIUS_FELD) +
           "\" fill=\"" + rgb(fuellung) + "\"/>";
    aus += "<circle cx=\"" + zahl(p.x) + "\" cy=\"" + zahl(p.y) + "\" r=\"" +
           zahl(RADIUS_FELD - FELD_RAND_BREITE / 2.0) + "\" fill=\"none\" stroke=\"" +
           rgb(FELD_RAND_FARBE) + "\" stroke-width=\"" + zahl(FELD_RAND_BREITE) + "\"/>\n";
}

std::string klein(std::string_view s) {
    std::string aus(s);
    for (char& c : aus) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return aus;
}

// The marks as symbols, which the fields here and the pieces of the script use.
std::string marken_symbole() {
    std::string aus = "<defs>\n";
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        aus += "<symbol id=\"marke-" + klein(REIHENFOLGE[f]) +
               "\" viewBox=\"-10 -10 20 20\"><path d=\"" + MARKEN[f] + "\"/></symbol>\n";
    }
    return aus + "</defs>\n";
}

// A colour's mark on one of its fields, faint so that it reads as part of the field.
void feld_marke(std::string& aus, Zelle z, int farbe) {
    const Pixel p = grid_zu_pixel(z.spalte, z.zeile);
    aus += "<use href=\"#marke-" + klein(REIHENFOLGE[farbe]) + "\" x=\"" +
           zahl(p.x - MARKE_FELD / 2.0) + "\" y=\"" + zahl(p.y - MARKE_FELD / 2.0) + "\" width=\"" +
           zahl(MARKE_FELD) + "\" height=\"" + zahl(MARKE_FELD) + "\" fill=\"" + MARKE_FARBE +
           "\" fill-opacity=\"0.45\"/>\n";
}

using Daten = std::vector<std::pair<std::string, std::string>>;

// An empty group whose data attributes (` data-NAME="WERT"`) carry values for the pages'
// scripts. No value here holds a quote, an ampersand or an angle bracket.
void gruppe(std::string& aus, std::string_view id, const Daten& daten) {
    aus.append("<g id=\"").append(id).append("\"");
    for (const auto& [name, wert] : daten) {
        aus.append(" data-").append(name).append("=\"").append(wert).append("\"");
    }
    aus += "></g>\n";
}

// The items of a list, each as `text` writes it, separated by blanks.
template <typename Liste, typename Text>
std::string mit_leerzeichen(const Liste& liste, Text text) {
    std::string aus;
    for (const auto& eintrag : liste) {
        if (!aus.empty()) {
            aus += ' ';
        }
        aus += text(eintrag);
    }
    return aus;
}

// The white square and its 72 fields: the track (each colour's first field in its colour),
// then the yards and the goal lanes.
void felder(std::string& aus) {
    const std::string seite = zahl(BRETT_SEITE);
    aus += "<rect x=\"-0.5\" y=\"-0.5\" width=\"" + seite + "\" height=\"" + seite + "\" fill=\"" +
           rgb(WEISS) + "\"/>\n";
    for (int i = 0; i < SPUR_LAENGE; ++i) {
        int farbe = -1;
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            if (START_FELDER_INDEX[f] == i) {
                farbe = f;
            }
        }
        feld(aus, LAUFWECKS_RASTER[i], farbe < 0 ? WEISS : SPIELER_FARBEN[farbe]);
        if (farbe >= 0) {
            feld_marke(aus, LAUFWECKS_RASTER[i], farbe);
        }
    }
    for (const auto* tabelle : {&START_HAAEUSER, &ZIEL_HAAEUSER}) {
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            for (const Zelle& z : (*tabelle)[f]) {
                feld(aus, z, SPIELER_FARBEN[f]);
                feld_marke(aus, z, f);
            }
        }
    }
}

// The pieces come and go with the game: an empty layer whose attributes carry where they stand
// (the track's cells in order, "0,4 1,4 ...", and each colour's first field on it), how they
// look and glide, and what the pages add to them.
void figuren_ebene(std::string& aus) {
    const auto zelle = [](Zelle z) {
        return std::to_string(z.spalte) + "," + std::to_string(z.zeile);
    };
    const auto ganz = [](int i) { return std::to_string(i); };
    gruppe(aus, "figuren",
           {
               {"spur", mit_leerzeichen(LAUFWECKS_RASTER, zelle)},
               {"start", mit_leerzeichen(START_FELDER_INDEX, ganz)},
               {"feld", zahl(FELD_GROESSE)},
               {"radius", zahl(RADIUS_FIGUR)},
               {"ring", zahl(RING_BREITE)},
               {"ring-am-zug", zahl(RING_BREITE_AM_ZUG)},
               {"rand", rgb(SCHWARZ)},
               {"am-zug", rgb(AM_ZUG_FARBE)},
               {"glanz", zahl(GLANZ_RADIUS)},
               {"glanz-versatz", zahl(GLANZ_VERSATZ)},
               {"glanz-farbe", rgb(WEISS)},
               {"marke-farbe", MARKE_FARBE},
               {"marke", zahl(MARKE_FIGUR)},
               {"gleiten", zahl(GLEIT_FAKTOR)},
               {"einrasten", zahl(EINRASTEN)},
               {"je-farbe", zahl(FIGUREN_PRO_FARBE)},
               {"auswahl", zahl(AUSWAHL_RADIUS)},
               {"tippen", zahl(TIPP_RADIUS)},
               {"besser", zahl(BESSER_RADIUS)},
               {"besser-breite", zahl(BESSER_BREITE)},
               {"besser-strich", BESSER_STRICH},
           });
}

// The result: hidden until the game is over, its lines filled in by the script from the place
// labels and measures it finds here.
void ergebnis(std::string& aus) {
    const std::string seite = zahl(BRETT_SEITE);
    aus += "<g id=\"ergebnis\" class=\"versteckt\">\n";
    aus += "<rect x=\"0\" y=\"0\" width=\"" + seite + "\" height=\"" + seite +
           "\" fill=\"rgb(0,0,0)\" fill-opacity=\"" + zahl(ABDUNKLUNG_ALPHA / 255.0) + "\"/>\n";
    // The outline is drawn inside the box, as the client draws it.
    const double innen = BOX_RAND / 2.0;
    aus += "<rect x=\"" + zahl(BOX_X + innen) + "\" y=\"" + zahl(BOX_Y + innen) + "\" width=\"" +
           zahl(BOX_SEITE - BOX_RAND) + "\" height=\"" + zahl(BOX_SEITE - BOX_RAND) + "\" rx=\"" +
           zahl(BOX_RADIUS - innen) + "\" fill=\"" + rgb(CARD_BG) + "\" stroke=\"" +
           rgb(ACCENT_BLUE) + "\" stroke-width=\"" + zahl(BOX_RAND) + "\"/>\n";
    aus += "<text x=\"" + zahl(BOX_X + BOX_SEITE / 2) + "\" y=\"" + zahl(TITEL_Y) +
           "\" text-anchor=\"middle\" dominant-baseline=\"hanging\" font-size=\"" +
           zahl(TITEL_GROESSE) + "\" font-weight=\"bold\" fill=\"" + rgb(TEXT_DARK) + "\">";
    aus.append(TITEL).append("</text>\n");
    Daten zeilen = {
        {"x", zahl(ZEILE_X)},
        {"y", zahl(ERSTE_ZEILE_Y)},
        {"abstand", zahl(ZEILEN_ABSTAND)},
        {"groesse", zahl(ZEILE_GROESSE)},
        {"farbe", rgb(TEXT_DARK)},
    };
    for (std::size_t i = 0; i < MEDAILLEN.size(); ++i) {
        zeilen.emplace_back("medaille-" + std::to_string(i + 1), MEDAILLEN[i]);
    }
    gruppe(aus, "platzierungen", zeilen);
    aus += "</g>\n";
}

} // namespace

std::string farb_attribute() {
    std::string aus;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        aus += " data-farbe-" + klein(REIHENFOLGE[f]) + "=\"" + rgb(SPIELER_FARBEN[f]) + "\"";
        aus += " data-marke-" + klein(REIHENFOLGE[f]) + "=\"" + MARKEN[f] + "\"";
    }
    return aus;
}

std::string brett_svg() {
    const std::string seite = zahl(BRETT_SEITE);
    std::string aus = "<svg id=\"brett\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      seite + " " + seite + "\" width=\"" + seite + "\" height=\"" + seite +
                      "\" role=\"img\" aria-label=\"Spielbrett\">\n";
    aus += marken_symbole();
    // Whole-pixel coordinates name a pixel; its centre lies half a pixel further, as in the
    // client's drawing.
    aus += "<g transform=\"translate(0.5 0.5)\">\n";
    felder(aus);
    figuren_ebene(aus);
    aus += "</g>\n";
    ergebnis(aus);
    aus += "</svg>\n";
    return aus;
}

} // namespace zb::web

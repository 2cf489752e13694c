// SPDX-License-Identifier: MIT
#include "server/web/seiten.h"

#include <algorithm>

#include "server/web/brett_svg.h"
#include "server/web/eingebettet.h"

namespace zb::web {

namespace {

std::string_view eingebettet(std::string_view name) {
    for (const Eingebettet& d : eingebettete_dateien()) {
        if (d.name == name) {
            return d.inhalt;
        }
    }
    return {};
}

// Content-Type by the name's ending; nothing for files that are no static file (the pages'
// templates are served as pages only).
std::optional<std::string_view> typ_von(std::string_view name) {
    struct Endung {
        std::string_view endung;
        std::string_view typ;
    };
    static constexpr Endung ENDUNGEN[] = {
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".svg", "image/svg+xml"},
    };
    for (const Endung& e : ENDUNGEN) {
        if (name.ends_with(e.endung)) {
            return e.typ;
        }
    }
    return std::nullopt;
}

// A page from its template: every @NAME@ replaced by its value. The values are our own markup
// and numbers, never a player's text.
std::string fuelle(std::string_view vorlage,
                   std::initializer_list<std::pair<std::string_view, std::string>> werte) {
    std::string aus(vorlage);
    for (const auto& [name, wert] : werte) {
        std::string marke(1, '@');
        marke.append(name).push_back('@');
        for (auto pos = aus.find(marke); pos != std::string::npos;
             pos = aus.find(marke, pos + wert.size())) {
            aus.replace(pos, marke.size(), wert);
        }
    }
    return aus;
}

// A page from its template: the head all pages share first (its licence line dropped, since the
// page carries its own), then the page's values and the head's title and scripts (after the
// shared one, in the order given).
std::string seite(std::string_view vorlage, std::string_view titel,
                  std::initializer_list<std::string_view> skripte,
                  std::initializer_list<std::pair<std::string_view, std::string>> werte) {
    std::string_view kopf = eingebettet("kopf.html");
    kopf.remove_prefix(std::min(kopf.size(), kopf.find('\n') + 1));
    if (kopf.ends_with('\n')) {
        kopf.remove_suffix(1); // the template's line break after @KOPF@ ends it
    }
    std::string aus = fuelle(vorlage, {{"KOPF", std::string(kopf)}});
    std::string tags;
    for (std::string_view skript : skripte) {
        if (!tags.empty()) {
            tags += '\n';
        }
        tags.append("<script src=\"/static/").append(skript).append(".js\" defer></script>");
    }
    aus = fuelle(aus, {{"TITEL", std::string(titel)}, {"SKRIPTE", tags}});
    return fuelle(aus, werte);
}

} // namespace

std::optional<Datei> datei(std::string_view pfad) {
    constexpr std::string_view ORDNER = "/static/";
    if (!pfad.starts_with(ORDNER)) {
        return std::nullopt;
    }
    const std::string_view name = pfad.substr(ORDNER.size());
    auto typ = typ_von(name);
    if (!typ || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    for (const Eingebettet& d : eingebettete_dateien()) {
        if (d.name == name) {
            return Datei{d.inhalt, *typ};
        }
    }
    return std::nullopt;
}

std::string seite_start() {
    return seite(eingebettet("start.html"), "Spiele", {"start"}, {{"FARBEN", farb_attribute()}});
}

std::string seite_spiel(server::PartieNr nummer, bool verlauf) {
    // Built once: the board is a function of constants.
    static const std::string brett = brett_svg();
    return seite(eingebettet("spiel.html"), "Spiel @NUMMER@", {"brett", "spiel"},
                 {{"NUMMER", std::to_string(nummer)},
                  {"MODUS", verlauf ? "verlauf" : "live"},
                  {"FARBEN", farb_attribute()},
                  {"BRETT", brett}});
}

std::string seite_spielen() {
    static const std::string brett = brett_svg();
    return seite(eingebettet("spielen.html"), "Mitspielen", {"brett", "spielen"},
                 {{"FARBEN", farb_attribute()}, {"BRETT", brett}});
}

std::string seite_rangliste() {
    return seite(eingebettet("rangliste.html"), "Rangliste", {"rangliste"},
                 {{"FARBEN", farb_attribute()}});
}

std::string seite_spieler() {
    return seite(eingebettet("spieler.html"), "Spieler", {"spieler"},
                 {{"FARBEN", farb_attribute()}});
}

std::string seite_ohne_archiv() {
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Kein "
           "Archiv</title><link rel=\"stylesheet\" href=\"/static/zwirbelbahn.css\"></head>"
           "<body><h1>Keine Rangliste</h1><p>Dieser Server hebt keine beendeten Spiele auf "
           "(gestartet mit <code>--state none</code>): es gibt weder Rangliste noch "
           "Spielerseiten.</p><p><a href=\"/\">Zu den Spielen</a></p></body></html>\n";
}

std::string seite_fehlt() {
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Nicht "
           "gefunden</title><link rel=\"stylesheet\" href=\"/static/zwirbelbahn.css\"></head>"
           "<body><h1>Nicht gefunden</h1><p><a href=\"/\">Zu den Spielen</a></p></body></html>\n";
}

} // namespace zb::web

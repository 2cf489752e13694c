/*
 * Gives the web pages as small German HTML skeletons; the game page differs from call to call only
 * by its number.
 */
#include "web/seiten.h"

namespace zb::web {

std::optional<Datei> datei(std::string_view) {
    return std::nullopt;
}

std::string seite_start() {
    return "<!doctype html><html lang=\"de\"><head><meta "
           "charset=\"utf-8\"><title>Zwirbelbahn</title></head><body></body></html>\n";
}

// std::to_string yields no markup characters, so the number needs no HTML escaping: 12 gives the
// title "Spiel 12".
std::string seite_spiel(server::PartieNr nummer) {
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Spiel " +
           std::to_string(nummer) + "</title></head><body></body></html>\n";
}

std::string seite_fehlt() {
    return "<!doctype html><html lang=\"de\"><head><meta charset=\"utf-8\"><title>Nicht "
           "gefunden</title></head><body><p>Nicht gefunden</p></body></html>\n";
}

} // namespace zb::web

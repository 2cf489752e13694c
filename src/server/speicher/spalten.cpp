// SPDX-License-Identifier: MIT
#include "server/speicher/spalten.h"

#include <sqlite3.h>

#include <charconv>

#include "server/speicher/packen.h"
#include "server/spiel/texte.h"
#include "shared/utf8.h"

namespace zb::server {

namespace {

// One log entry from the current row of a query whose columns from `erste` on are zeit, art,
// farbe, a, b, c, text; nothing when a field is of the wrong type or out of range.
std::optional<Aktion> lies_aktion(sqlite3_stmt* q, int erste) {
    auto zeit = zahl_von(q, erste, INT64_MIN, INT64_MAX);
    auto art = zahl_von(q, erste + 1, 0, Aktion::ANZAHL_ARTEN - 1);
    auto farbe = zahl_von(q, erste + 2, 0, ANZAHL_FARBEN - 1);
    // The bounds are checked here, before the casts to int that build the entry below.
    auto a = zahl_von(q, erste + 3, -AKTION_WERT_GRENZE, AKTION_WERT_GRENZE);
    auto b = zahl_von(q, erste + 4, -AKTION_WERT_GRENZE, AKTION_WERT_GRENZE);
    auto c = zahl_von(q, erste + 5, -AKTION_WERT_GRENZE, AKTION_WERT_GRENZE);
    // The type is taken before text_von reads the column, since SQLite leaves it undefined once a
    // read has converted the value. NULL is allowed because binde_aktion stores an empty text that
    // way; it reads back as an empty string.
    const int t = sqlite3_column_type(q, erste + 6);
    if (!zeit || !art || !farbe || !a || !b || !c || (t != SQLITE_NULL && t != SQLITE_TEXT) ||
        !ist_sauber(text_von(q, erste + 6))) {
        return std::nullopt;
    }
    return AktionsFelder::aus(*zeit, static_cast<Aktion::Art>(*art), static_cast<int>(*farbe),
                              {static_cast<int>(*a), static_cast<int>(*b), static_cast<int>(*c)},
                              std::string(text_von(q, erste + 6)));
}

} // namespace

// Asks for the stored type and converts nothing, so a number kept as text or as a real is refused.
bool ist_zahl(sqlite3_stmt* s, int spalte) {
    return sqlite3_column_type(s, spalte) == SQLITE_INTEGER;
}

bool ist_text(sqlite3_stmt* s, int spalte) {
    return sqlite3_column_type(s, spalte) == SQLITE_TEXT;
}

// The view points into SQLite's own memory and holds only until the statement is stepped, reset or
// finalized, so callers that keep the text copy it. The text is fetched before its byte count, so
// that the count is that of the UTF-8 form. NULL gives an empty view, the same as an empty text.
std::string_view text_von(sqlite3_stmt* s, int spalte) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, spalte));
    return t ? std::string_view(t, static_cast<std::size_t>(sqlite3_column_bytes(s, spalte)))
             : std::string_view();
}

// Both bounds are inclusive. A wrong type and a value out of range both give nothing, so callers
// can narrow the result to int once they have checked it.
std::optional<std::int64_t> zahl_von(sqlite3_stmt* s, int spalte, std::int64_t min,
                                     std::int64_t max) {
    if (!ist_zahl(s, spalte)) {
        return std::nullopt;
    }
    std::int64_t w = sqlite3_column_int64(s, spalte);
    if (w < min || w > max) {
        return std::nullopt;
    }
    return w;
}

// The strict inverse of zahlen_text: "5 12" gives 5 and 12, while "5  12", " 5", "5 " and a number
// too big for int give nothing. Empty text is a valid empty list, as for the placings of a game
// where no colour has finished.
std::optional<std::vector<int>> zahlen_von(std::string_view text) {
    std::vector<int> zahlen;
    if (text.empty()) {
        return zahlen;
    }
    const char* p = text.data();
    const char* ende = p + text.size();
    while (true) {
        int w = 0;
        auto [q, ec] = std::from_chars(p, ende, w);
        if (ec != std::errc() || q == p) {
            return std::nullopt;
        }
        zahlen.push_back(w);
        if (q == ende) {
            return zahlen;
        }
        if (*q != ' ' || q + 1 == ende) {
            return std::nullopt;
        }
        p = q + 1;
    }
}

std::string zahlen_text(const std::vector<int>& zahlen) {
    std::string t;
    for (int z : zahlen) {
        if (!t.empty()) {
            t += ' ';
        }
        t += std::to_string(z);
    }
    return t;
}

// Text that cleaning would change is refused, not repaired. The UTF-8 check comes first, so
// saeubere only sees well-formed text.
bool ist_sauber(std::string_view text) {
    return ist_utf8(text) && saeubere(text, std::string::npos) == text;
}

// Reads columns 1 to 7; column 7 is only checked to be text. `s` stays untouched when a field
// fails, but is already overwritten when the position as a whole is refused, so it must not be
// used after an error.
std::optional<std::string> lies_spiel(sqlite3_stmt* q, Spiel& s, bool beendet) {
    auto am_zug = zahl_von(q, 2, 0, ANZAHL_FARBEN - 1);
    auto wurf = zahl_von(q, 3, 1, 6);
    auto offen = zahl_von(q, 4, 0, 1);
    auto wuerfe = zahl_von(q, 5, 0, 3);
    if (!am_zug || !wurf || !offen || !wuerfe || !ist_text(q, 1) || !ist_text(q, 6) ||
        !ist_text(q, 7)) {
        return "a field of the wrong type or out of range";
    }
    auto figuren = zahlen_von(text_von(q, 1));
    auto platzierung = zahlen_von(text_von(q, 6));
    // The placings must hold an entry for every colour exactly when the game is finished; a full
    // list in a running game is refused too.
    if (!figuren || figuren->size() != ANZAHL_FARBEN * FIGUREN_PRO_FARBE || !platzierung ||
        (platzierung->size() == ANZAHL_FARBEN) != beendet) {
        return "unreadable pieces or placings";
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            // The list runs colour by colour: with four pieces a colour, piece 1 of colour 2 is at
            // index 9.
            s.schritt[f][i] = (*figuren)[f * FIGUREN_PRO_FARBE + i];
        }
    }
    s.am_zug = static_cast<int>(*am_zug);
    s.wurf = static_cast<int>(*wurf);
    s.zug_offen = *offen == 1;
    s.wuerfe = static_cast<int>(*wuerfe);
    s.platzierung = *platzierung;
    s.beendet = beendet;
    // The pieces' values and the colours in the placings have had no range check so far; this is
    // where they are judged.
    if (!ist_gueltig(s)) {
        return "a position that play cannot reach";
    }
    return std::nullopt;
}

// Parameters 1 to 7 are in the order of columns 0 to 6 in lies_spiel, so a change to one side
// needs the other.
void binde_partie(sqlite3_stmt* q, const Partie& p) {
    const Spiel& s = p.spiel;
    std::vector<int> schritte;
    for (const auto& farbe : s.schritt) {
        schritte.insert(schritte.end(), farbe.begin(), farbe.end());
    }
    std::string figuren = zahlen_text(schritte);
    std::string platzierung = zahlen_text(s.platzierung);
    sqlite3_bind_int64(q, 1, p.nummer);
    // SQLite has to copy the text: the string is gone when this function returns, before the
    // caller runs the statement.
    sqlite3_bind_text(q, 2, figuren.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(q, 3, s.am_zug);
    sqlite3_bind_int(q, 4, s.wurf);
    sqlite3_bind_int(q, 5, s.zug_offen ? 1 : 0);
    sqlite3_bind_int(q, 6, s.wuerfe);
    sqlite3_bind_text(q, 7, platzierung.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 8, p.verwaist_von.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(q, 9, p.bot_stufe.c_str(), -1, SQLITE_TRANSIENT);
    auto zeit_oder_null = [&](int spalte, const std::optional<std::int64_t>& ms) {
        if (ms) {
            sqlite3_bind_int64(q, spalte, *ms);
        } else {
            // A reset keeps a statement's old bindings, so without an explicit NULL the time of
            // the game written before would stay.
            sqlite3_bind_null(q, spalte);
        }
    };
    zeit_oder_null(10, p.begonnen_wand_ms);
    // A finished game always has an end time on file: that is what marks it finished there.
    zeit_oder_null(11, s.beendet ? std::optional<std::int64_t>(p.beendet_wand_ms.value_or(0))
                                 : std::nullopt);
    sqlite3_bind_int64(q, 12, static_cast<sqlite3_int64>(p.chat_ausgelassen));
}

void binde_aktion(sqlite3_stmt* q, PartieNr partie, std::size_t nr, const Aktion& a) {
    sqlite3_bind_int64(q, 1, partie);
    sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(nr));
    sqlite3_bind_int64(q, 3, a.zeit_ms);
    sqlite3_bind_int(q, 4, static_cast<int>(a.art));
    sqlite3_bind_int(q, 5, a.farbe);
    // The counterpart of AktionsFelder::aus in lies_aktion, which takes the three values in this
    // same order.
    const AktionsFelder::Werte w = AktionsFelder::von(a);
    sqlite3_bind_int(q, 6, w[0]);
    sqlite3_bind_int(q, 7, w[1]);
    sqlite3_bind_int(q, 8, w[2]);
    if (a.text.empty()) {
        sqlite3_bind_null(q, 9);
    } else {
        sqlite3_bind_text(q, 9, a.text.c_str(), -1, SQLITE_TRANSIENT);
    }
}

// Appends to `protokoll`, and the rows must come in order of nr without a gap: with `davor` 10 and
// an empty vector, the first must be 11, the next 12. No rows at all is no error. After a failure
// the entries read so far remain in the vector, and resetting the statement is left to the caller.
std::optional<std::string> lies_protokoll(sqlite3_stmt* q, std::vector<Aktion>& protokoll,
                                          std::size_t davor) {
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto nr = zahl_von(q, 0, 1, INT64_MAX);
        auto a = lies_aktion(q, 1);
        if (!nr || !a || static_cast<std::size_t>(*nr) != davor + protokoll.size() + 1) {
            return std::string("a bad entry in its log");
        }
        protokoll.push_back(std::move(*a));
    }
    if (rc != SQLITE_DONE) {
        return std::string("log unreadable: ") + sqlite3_errmsg(sqlite3_db_handle(q));
    }
    return std::nullopt;
}

} // namespace zb::server

/*
 * Runs lobbies and games for connected players: partien_ holds the games by number, and sitze_
 * maps a connection to its game and seat. A request finds its seat through finde, and rolls and
 * moves, whether a human's or a bot's, go through aendere, which restarts the turn's time and
 * turns events into chat lines. Bots and overdue humans are driven by takt, which calls schritt
 * for as long as frist_von says a game is due. No clock is read here: the caller passes the time
 * as jetzt and can learn from naechste_frist when takt next has work.
 */
#include "server/verwaltung.h"

#include <algorithm>

#include "server/nachricht.h"
#include "server/zustand.h"

namespace zb::server {

namespace {

// A whole game of bots takes a few hundred actions; far more means the rules engine is stuck,
// and the loop must not hang the server on it.
constexpr int MAX_AKTIONEN = 100000;

std::string farbe_text(int farbe) {
    return std::string(REIHENFOLGE[farbe]);
}

std::string seat_text(const Partie& p, int platz) {
    return "\"" + p.plaetze[platz].name + "\" seat " + std::to_string(platz) + " " +
           farbe_text(platz);
}

bool hat_platz(const Spiel& s, int farbe) {
    return std::find(s.platzierung.begin(), s.platzierung.end(), farbe) != s.platzierung.end();
}

int menschen(const Partie& p) {
    return static_cast<int>(std::count_if(p.plaetze.begin(), p.plaetze.end(),
                                          [](const Platz& s) { return !s.ist_bot(); }));
}

} // namespace

std::string bot_name(int platz) {
    static constexpr std::array<const char*, ANZAHL_FARBEN> namen = {"Bot Anna", "Bot Berta",
                                                                     "Bot Carla", "Bot Dora"};
    return namen[platz];
}

Verwaltung::Verwaltung(Zeiten zeiten, std::uint64_t seed, Protokoll protokoll, Spielweise bot_stufe)
    : zeiten_(zeiten), rng_(seed), bot_stufe_(bot_stufe), protokoll_(std::move(protokoll)) {}

void Verwaltung::log(const Partie& p, const std::string& text) const {
    if (protokoll_) {
        protokoll_(p.nummer, text);
    }
}

// Null means that the connection has no seat or that its game is gone; platz is then left
// untouched. The pointer leads into partien_ and dies when trennen erases the game.
Partie* Verwaltung::finde(VerbindungsId id, int* platz) {
    auto it = sitze_.find(id);
    if (it == sitze_.end()) {
        return nullptr;
    }
    auto p = partien_.find(it->second.partie);
    if (p == partien_.end()) {
        return nullptr;
    }
    *platz = it->second.platz;
    return &p->second;
}

int Verwaltung::partie_von(VerbindungsId id) const {
    auto it = sitze_.find(id);
    return it == sitze_.end() ? 0 : it->second.partie;
}

const Partie* Verwaltung::partie(int nummer) const {
    auto it = partien_.find(nummer);
    return it == partien_.end() ? nullptr : &it->second;
}

Partie& Verwaltung::neue_lobby() {
    int nummer = ++letzte_nummer_;
    Partie& p = partien_[nummer];
    p.nummer = nummer;
    // Rolls and bot actions draw from the game's own generator, seeded once here, so play in one
    // game does not shift the numbers of another.
    p.rng.seed(rng_());
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        p.plaetze[i].name = bot_name(i);
    }
    return p;
}

// The one place where a human takes a seat, for new joins and returns alike. The log line and the
// reply come last because both are built from the game as it stands with the new name in place.
Verwaltung::Beitritt Verwaltung::setze(Partie& p, int platz, VerbindungsId id, std::string name,
                                       bool zurueck, std::int64_t jetzt) {
    Platz& s = p.plaetze[platz];
    s.name = std::move(name);
    s.verbindung = id;
    // Ends the claim of a human who left: beitreten gives a seat back while this flag is set.
    s.verlassen = false;
    sitze_[id] = {p.nummer, platz};
    if (p.gestartet && p.spiel.am_zug == platz) {
        p.letzte_aktion_ms = jetzt; // a full turn's time for whoever takes the seat
    }
    geaendert(p);
    log(p, std::string(zurueck ? "rejoin " : "join ") + seat_text(p, platz));
    return {p.nummer, platz, std::make_shared<const std::string>(baue_beitritt_antwort(p, platz))};
}

// Tries three places in turn: a seat this name left in a running game, the first free seat of an
// open lobby (newest first), then seat 0 of a new lobby. An empty name skips the first step and
// gets a default from its seat, "Spieler 3" for seat 2.
Verwaltung::Beitritt Verwaltung::beitreten(VerbindungsId id, std::string_view name_roh,
                                           std::int64_t jetzt) {
    std::string name = saeubere_name(name_roh);
    // A seat left by a human of this name in a running game comes back first, newest game first.
    if (!name.empty()) {
        for (auto it = partien_.rbegin(); it != partien_.rend(); ++it) {
            Partie& p = it->second;
            if (!p.gestartet || p.spiel.beendet) {
                continue;
            }
            for (int i = 0; i < ANZAHL_FARBEN; ++i) {
                const Platz& s = p.plaetze[i];
                // Without the verlassen test, a seat a bot has held from the start would match
                // anyone who typed that bot's name.
                if (s.verlassen && s.ist_bot() && s.name == name) {
                    return setze(p, i, id, name, true, jetzt);
                }
            }
        }
    }
    for (auto it = partien_.rbegin(); it != partien_.rend(); ++it) {
        Partie& p = it->second;
        if (p.gestartet) {
            continue;
        }
        for (int i = 0; i < ANZAHL_FARBEN; ++i) {
            // Seat 0 of an open lobby is taken, since trennen starts or removes the lobby when its
            // holder leaves. Newcomers therefore get seat 1 or higher here.
            if (p.plaetze[i].ist_bot()) {
                return setze(p, i, id, name.empty() ? "Spieler " + std::to_string(i + 1) : name,
                             false, jetzt);
            }
        }
    }
    Partie& p = neue_lobby();
    return setze(p, 0, id, name.empty() ? "Spieler 1" : name, false, jetzt);
}

Antwort Verwaltung::zustand(VerbindungsId id) const {
    auto it = sitze_.find(id);
    if (it == sitze_.end()) {
        return nullptr;
    }
    const Partie* p = partie(it->second.partie);
    return p ? record_von(*p) : nullptr;
}

void Verwaltung::chat_zeile(Partie& p, std::string zeile) {
    p.chat.push_back(std::move(zeile));
    while (p.chat.size() > MAX_CHAT_ZEILEN) {
        p.chat.pop_front();
    }
    // Marks the change per line, so a caller that adds several lines needs no call of its own for
    // them.
    geaendert(p);
}

// The limit covers the text alone, as the name is put in front after the cut. Chatting leaves
// letzte_aktion_ms as it is and so buys no extra time for a turn. The state comes back even when
// no line was added.
Antwort Verwaltung::chat(VerbindungsId id, std::string_view text, std::int64_t /*jetzt*/) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p) {
        return nullptr;
    }
    std::string sauber = saeubere(text, MAX_CHAT);
    // A text of nothing but control characters adds no empty line.
    if (!sauber.empty()) {
        chat_zeile(*p, p->plaetze[platz].name + ": " + sauber);
    }
    return record_von(*p);
}

void Verwaltung::starte(Partie& p, std::int64_t jetzt, const char* grund) {
    p.gestartet = true;
    // The first turn is timed from the start, not from the wait in the lobby. Nothing is played
    // here; a bot in the first turn waits for takt.
    p.letzte_aktion_ms = jetzt;
    geaendert(p);
    log(p, std::string("start (") + grund + ", humans: " + std::to_string(menschen(p)) + ")");
}

Antwort Verwaltung::starten(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p) {
        return nullptr;
    }
    // A request from another seat, or a second one from seat 0, changes nothing and still gets the
    // current state.
    if (platz == 0 && !p->gestartet) {
        starte(*p, jetzt, "START_GAME");
    }
    return record_von(*p);
}

void Verwaltung::melde(Partie& p, const std::vector<Ereignis>& ereignisse) {
    for (const Ereignis& e : ereignisse) {
        if (e.art == Ereignis::Art::Schlag) {
            chat_zeile(p, farbe_text(e.farbe) + " schlägt " + farbe_text(e.opfer_farbe));
        } else {
            // Every event other than a Schlag is announced as a placing, so a further kind of
            // event needs its own branch.
            chat_zeile(p, farbe_text(e.farbe) + " ist Platz " + std::to_string(e.platz));
        }
    }
}

// Runs one action f on the game. If f returns false, the time, chat and log stay untouched, and
// the loops over bot actions take that as their sign to stop. The old end flag is read before f
// runs, so the closing line and the finish log appear once, on the action that ends the game.
bool Verwaltung::aendere(Partie& p, std::int64_t jetzt,
                         const std::function<bool(std::vector<Ereignis>&)>& f) {
    bool war_beendet = p.spiel.beendet;
    std::vector<Ereignis> ereignisse;
    if (!f(ereignisse)) {
        return false;
    }
    p.letzte_aktion_ms = jetzt;
    geaendert(p);
    melde(p, ereignisse);
    if (!war_beendet && p.spiel.beendet) {
        chat_zeile(p, "Spiel beendet");
        std::string text = "finish:";
        for (std::size_t i = 0; i < p.spiel.platzierung.size(); ++i) {
            int f = p.spiel.platzierung[i];
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + temporary.
            text += ' ';
            text += std::to_string(i + 1);
            text += ". ";
            text += farbe_text(f);
            text += " \"";
            text += p.plaetze[f].name;
            text += '"';
        }
        log(p, text);
    }
    return true;
}

// Once every human has finished (or only bots are left to play), nobody needs to watch the
// bots at their pace: the rest of the game is played at once.
void Verwaltung::spiele_aus_wenn_noetig(Partie& p, std::int64_t jetzt) {
    if (!p.gestartet || p.spiel.beendet) {
        return;
    }
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        // One connected human without a place is enough to keep the normal pace.
        if (!p.plaetze[i].ist_bot() && !hat_platz(p.spiel, i)) {
            return;
        }
    }
    for (int n = 0; n < MAX_AKTIONEN && !p.spiel.beendet; ++n) {
        // Each action still goes through aendere, so captures and placings of the fast part reach
        // the chat as usual.
        if (!aendere(p, jetzt,
                     [&](auto& ev) { return bot_aktion(p.spiel, p.rng, bot_stufe_, &ev); })) {
            break;
        }
    }
}

void Verwaltung::wuerfeln(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p || !p->gestartet || p->spiel.am_zug != platz) {
        return;
    }
    // The qualifier is needed because the member of the same name hides the free function.
    aendere(*p, jetzt, [&](auto& ev) { return server::wuerfeln(p->spiel, p->rng, &ev); });
}

void Verwaltung::ziehen(VerbindungsId id, int figur_idx, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    // Pieces are numbered through all colours. With four to a colour, index 6 is colour 1, piece
    // 2; the range is checked before the index is split.
    if (!p || !p->gestartet || figur_idx < 0 || figur_idx >= ANZAHL_FARBEN * FIGUREN_PRO_FARBE) {
        return;
    }
    // A click on someone else's piece is no move of this player.
    int farbe = figur_idx / FIGUREN_PRO_FARBE;
    if (farbe != platz || p->spiel.am_zug != platz) {
        return;
    }
    if (aendere(*p, jetzt,
                [&](auto& ev) { return ziehe(p->spiel, figur_idx % FIGUREN_PRO_FARBE, &ev); })) {
        spiele_aus_wenn_noetig(*p, jetzt);
    }
}

void Verwaltung::trennen(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    // Must follow finde, which looks the seat up in sitze_. The entry goes even if the game no
    // longer exists.
    sitze_.erase(id);
    if (!p) {
        return;
    }
    Platz& s = p->plaetze[platz];
    s.verbindung.reset();
    geaendert(*p);
    if (!p->gestartet) {
        // Logged before the bot's name replaces the human's, or the line would name the wrong
        // player.
        log(*p, "leave " + seat_text(*p, platz));
        s.name = bot_name(platz);
    } else {
        // The name stays on the seat, so the human can take it back by joining with it.
        s.verlassen = !p->spiel.beendet;
        log(*p, "leave " + seat_text(*p, platz) + (s.verlassen ? ", a bot plays on" : ""));
    }
    // Counted after the connection was reset, so the leaver is not included. The erase destroys
    // the game p and s refer to, hence the log before it and the return after it.
    if (menschen(*p) == 0) {
        log(*p, "removed (no humans left)");
        partien_.erase(p->nummer);
        return;
    }
    if (!p->gestartet && platz == 0) {
        // Only seat 0 can start; without it the others would wait forever.
        starte(*p, jetzt, "seat 0 left");
    }
    // The leaver may have been the last human without a place, in which case the bots finish the
    // game now.
    spiele_aus_wenn_noetig(*p, jetzt);
}

std::optional<std::int64_t> Verwaltung::frist_von(const Partie& p) const {
    if (!p.gestartet || p.spiel.beendet) {
        return std::nullopt;
    }
    bool bot = p.plaetze[p.spiel.am_zug].ist_bot();
    // Worked out afresh on each call, so a change of hands takes effect at once. With a last
    // action at 5000, a limit of 60000 and a pause of 1000, a human's turn is due at 65000; if
    // they leave at 20000, the bot's is due at 6000, already past.
    return p.letzte_aktion_ms + (bot ? zeiten_.bot_pause_ms : zeiten_.zug_frist_ms);
}

// Empty when no game is running, so there is nothing to wake up for.
std::optional<std::int64_t> Verwaltung::naechste_frist() const {
    std::optional<std::int64_t> frueheste;
    for (const auto& [nummer, p] : partien_) {
        auto f = frist_von(p);
        if (f && (!frueheste || *f < *frueheste)) {
            frueheste = f;
        }
    }
    return frueheste;
}

// One due action: a bot's roll or move, or the whole rest of a sleeping human's turn.
void Verwaltung::schritt(Partie& p, std::int64_t jetzt) {
    int farbe = p.spiel.am_zug;
    auto bot = [&](auto& ev) { return bot_aktion(p.spiel, p.rng, bot_stufe_, &ev); };
    if (p.plaetze[farbe].ist_bot()) {
        if (!aendere(p, jetzt, bot)) {
            p.letzte_aktion_ms = jetzt; // nothing to do now; try again after the pause
        }
        return;
    }
    log(p, "turn timeout " + seat_text(p, farbe) + ", the bot plays the turn");
    // A further roll keeps the same colour on turn, so the loop runs until the turn passes on or
    // the game ends.
    for (int n = 0; n < MAX_AKTIONEN && !p.spiel.beendet && p.spiel.am_zug == farbe; ++n) {
        if (!aendere(p, jetzt, bot)) {
            break;
        }
    }
    // Matters when the bot found no action at all: aendere then set no time, and the turn would
    // stay overdue.
    p.letzte_aktion_ms = jetzt;
    spiele_aus_wenn_noetig(p, jetzt);
}

void Verwaltung::takt(std::int64_t jetzt) {
    // schritt changes games but erases none, so the iteration stays valid.
    for (auto& [nummer, p] : partien_) {
        // With a pause of 0 every bot turn up to the next human's is due at once.
        for (int n = 0; n < MAX_AKTIONEN; ++n) {
            // Read again each round because schritt moves the time and perhaps the turn. A due
            // time equal to jetzt counts as reached. With a pause of 500, a late call still plays
            // one bot action, and the next is due at jetzt + 500: missed pauses are not made up.
            auto f = frist_von(p);
            if (!f || *f > jetzt) {
                break;
            }
            schritt(p, jetzt);
        }
    }
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
// One game on the server: the rules state plus what the rules do not know about, the seats,
// the names, the chat and the cached record. Seat i plays colour i of the turn order.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/spiel/regeln.h"

namespace zb::server {

using VerbindungsId = std::uint64_t;
// Game numbers only grow, over the whole life of a state file: 64 bits never run out.
using PartieNr = std::int64_t;

inline constexpr std::size_t MAX_CHAT_ZEILEN = 100;

// One entry of a game's log. Rolls and moves are what the rules engine replays; captures and
// finishes are their consequences, logged so that a replay can check them and a reader need
// not replay to see them; the rest says who sat where and what was said.
//
// An entry is made by the constructor of its kind and read through the readers of that kind;
// a reader of another kind's field means nothing. Behind them an entry keeps three numbers
// whose meaning its kind gives; the state file stores them as they are, meaningful or not
// (AktionsFelder in speicher/packen.h), so that what it wrote comes back exactly.
class Aktion {
  public:
    enum class Art : int {
        Beitritt, // farbe: the seat; text: the name
        Abgang,   // farbe: the seat its human left
        Bot,      // farbe: the seat a bot took over from its human
        Start,    // the game began
        Wurf,     // farbe: the colour on turn
        Zug,      // farbe: the mover
        Schlag,   // farbe: the mover
        Fertig,   // farbe: the colour that finished
        Chat,     // farbe: the seat; text: the line as typed (cleaned)
    };
    static constexpr int ANZAHL_ARTEN = 9;

    std::int64_t zeit_ms = 0; // wall clock, milliseconds since the epoch
    Art art = Art::Start;
    int farbe = 0;
    std::string text;

    Aktion() = default;

    static Aktion beitritt(std::int64_t zeit_ms, int platz, std::string name) {
        return {zeit_ms, Art::Beitritt, platz, 0, 0, 0, std::move(name)};
    }
    static Aktion abgang(std::int64_t zeit_ms, int platz) {
        return {zeit_ms, Art::Abgang, platz, 0, 0, 0};
    }
    static Aktion bot(std::int64_t zeit_ms, int platz) {
        return {zeit_ms, Art::Bot, platz, 0, 0, 0};
    }
    static Aktion start(std::int64_t zeit_ms) { return {zeit_ms, Art::Start, 0, 0, 0, 0}; }
    static Aktion wurf(std::int64_t zeit_ms, int farbe, int augen) {
        return {zeit_ms, Art::Wurf, farbe, augen, 0, 0};
    }
    // Piece `figur` of `farbe` from progress `von` to progress `nach` (IM_HAUS: the yard).
    static Aktion zug(std::int64_t zeit_ms, int farbe, int figur, int von, int nach) {
        return {zeit_ms, Art::Zug, farbe, figur, von, nach};
    }
    // The move of `farbe` sent piece `opfer_figur` of `opfer_farbe` back to its yard.
    static Aktion schlag(std::int64_t zeit_ms, int farbe, int opfer_farbe, int opfer_figur) {
        return {zeit_ms, Art::Schlag, farbe, opfer_farbe, opfer_figur, 0};
    }
    // `farbe` finished in place `platz` (1 = first).
    static Aktion fertig(std::int64_t zeit_ms, int farbe, int platz) {
        return {zeit_ms, Art::Fertig, farbe, platz, 0, 0};
    }
    static Aktion chat(std::int64_t zeit_ms, int platz, std::string zeile) {
        return {zeit_ms, Art::Chat, platz, 0, 0, 0, std::move(zeile)};
    }

    int augen() const { return a_; }       // Wurf
    int figur() const { return a_; }       // Zug
    int von() const { return b_; }         // Zug
    int nach() const { return c_; }        // Zug
    int opfer_farbe() const { return a_; } // Schlag
    int opfer_figur() const { return b_; } // Schlag
    int platz() const { return a_; }       // Fertig

    // The same kind, colour and fields; the time and the text aside.
    bool gleicher_hergang(const Aktion& o) const {
        return art == o.art && farbe == o.farbe && a_ == o.a_ && b_ == o.b_ && c_ == o.c_;
    }
    friend bool operator==(const Aktion&, const Aktion&) = default;

  private:
    friend struct AktionsFelder;

    Aktion(std::int64_t zeit, Art art_, int farbe_, int a, int b, int c, std::string text_ = {})
        : zeit_ms(zeit), art(art_), farbe(farbe_), text(std::move(text_)), a_(a), b_(b), c_(c) {}

    int a_ = 0;
    int b_ = 0;
    int c_ = 0;
};

// The name of an entry's kind in exports ("wurf", "zug", ...).
const char* art_name(Aktion::Art art);

// What the ratings take from a finished game: who sat where and the order they finished in.
struct Ausgang {
    PartieNr nummer = 0;
    std::int64_t beendet_ms = 0; // wall clock, ms since the epoch
    std::string bot_stufe;       // the level of its bot seats ("easy", "normal", "strong")
    struct Sitz {
        std::string name;
        bool mensch = false; // a human held the seat (a bot may have played it on)
    };
    std::array<Sitz, ANZAHL_FARBEN> plaetze;
    std::vector<int> platzierung; // the colours in the order they finished
};

struct Platz {
    std::string name;
    // The human connected to this seat; empty when a bot plays it.
    std::optional<VerbindungsId> verbindung;
    // A human left this seat of a running game; a join with the same name (from the same
    // address, unless the server allows any) takes it back.
    bool verlassen = false;
    // The IP address the seat's human last played from; empty for a seat no human has held.
    std::string adresse;

    bool ist_bot() const { return !verbindung.has_value(); }
};

// Where a game's log lost entries before its end: a seat's comings and goings between two game
// actions collapse to the latest (verwaltung/plaetze.h), which can take entries out of its
// middle. A copy of the log (the state file's) learns from here which of its leading entries
// still hold, and rewrites only the rest. The latest few collapses are remembered; a copy that
// has missed more is written whole.
class Kuerzungen {
  public:
    static constexpr std::size_t GEMERKT = 8;

    // Entries from index `ab` on were taken out or moved.
    void merke(std::size_t ab) { ab_[anzahl_++ % GEMERKT] = ab; }
    std::uint64_t anzahl() const { return anzahl_; }
    // How many leading entries of a copy are still as in the log: the copy held `laenge`
    // entries and was taken after the first `anzahl_damals` collapses.
    std::size_t gleich_bis(std::uint64_t anzahl_damals, std::size_t laenge) const {
        if (anzahl_damals > anzahl_ || anzahl_ - anzahl_damals > GEMERKT) {
            return 0;
        }
        for (std::uint64_t k = anzahl_damals; k < anzahl_; ++k) {
            laenge = std::min(laenge, ab_[k % GEMERKT]);
        }
        return laenge;
    }

  private:
    std::uint64_t anzahl_ = 0;
    std::array<std::size_t, GEMERKT> ab_{}; // collapse k began at ab_[k % GEMERKT]
};

struct Partie {
    PartieNr nummer = 0;
    Spiel spiel;
    Rng rng;
    std::array<Platz, ANZAHL_FARBEN> plaetze;
    bool gestartet = false;
    // Every action since the lobby opened, oldest first; written to the state file with the game.
    // A seat's comings and goings with no game action between them are kept as the latest only,
    // so the log grows with the play, not with how often a player reconnects.
    std::vector<Aktion> protokoll;
    Kuerzungen protokoll_kuerzungen;
    // Chat lines the players saw that the log does not hold: the manager keeps only a game's
    // first ones in it (verwaltung/chat.h).
    std::uint64_t chat_ausgelassen = 0;
    // The bot level of its bot seats ("easy", "normal", "strong"), for the record of the game.
    std::string bot_stufe = "normal";
    // Wall clock (ms since the epoch) of its start and its end, for the record of the game.
    std::optional<std::int64_t> begonnen_wand_ms;
    std::optional<std::int64_t> beendet_wand_ms;
    std::deque<std::string> chat; // newest last, at most MAX_CHAT_ZEILEN
    // Chat lines ever added; the newest line is number chat_zaehler, so a line keeps its number
    // while older ones drop out (the state file writes only lines it has not seen).
    std::uint64_t chat_zaehler = 0;
    // By seat: times of the chat lines sent from it within the chat window, oldest first.
    std::array<std::deque<std::int64_t>, ANZAHL_FARBEN> chat_zeiten;
    // Set while a started game has no human connected: it waits, and is removed once nobody
    // has come back for the rejoin window counted from here.
    std::optional<std::int64_t> verwaist_seit_ms;
    // While it waits: the address of the human whose leaving made it wait (kept on file, so a
    // restored game counts against that network under the waiting-games cap).
    std::string verwaist_von;
    // Read back from the state file and not played since: it has waited from the restart on,
    // and how long before is not known.
    bool wiederhergestellt = false;
    // By seat, what the chat has been told of its human's comings and goings: when its last
    // leaving was told, and whether a leaving since is still untold (a seat that comes and
    // goes in a loop is told about once a minute, see Spielleitung::sage_gegangen).
    std::array<std::optional<std::int64_t>, ANZAHL_FARBEN> gegangen_gesagt_ms;
    std::array<bool, ANZAHL_FARBEN> gegangen_offen{};
    // By seat: the turn time-out's line was told; the next one only after its human has acted.
    std::array<bool, ANZAHL_FARBEN> zeit_um_gesagt{};
    // When the chat last told that this game, having waited, goes on.
    std::optional<std::int64_t> weiter_gesagt_ms;
    // A lobby's moment of getting its second human: its time-out counts from here.
    std::optional<std::int64_t> zweiter_mensch_ms;
    // The deadline this game is filed under in the manager's deadline set, if any.
    std::optional<std::int64_t> geplant_ms;
    // After its timer handling threw: nothing is due before this time, and the pause doubles
    // with each failure in a row (see Verwaltung::takt).
    std::optional<std::int64_t> nicht_vor_ms;
    int fehlschlaege = 0;
    // When the lobby was opened and when the game started (server clock), for those who watch:
    // how long a game has run. A restored game counts from the restart.
    std::int64_t erstellt_ms = 0;
    std::optional<std::int64_t> begonnen_ms;
    // Milliseconds (server clock) of the last change of the game; bot pauses and the turn
    // timeout count from here.
    std::int64_t letzte_aktion_ms = 0;
    // The serialised record, built on the first poll after a change and shared by all polls.
    mutable std::shared_ptr<const std::string> record;
};

} // namespace zb::server

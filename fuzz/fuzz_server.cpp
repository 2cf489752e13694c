// SPDX-License-Identifier: MIT
// Fuzz target: a sequence of client frames on several connections against the game manager.
//
// Input: one set-up byte (bits 0-1 the bot and turn timings, the rest the seed), then steps.
// A step starts with a byte c:
//   c & 0x80 == 0   a frame on connection c & 7 follows: the 4-byte big-endian length and the
//                   payload, handled as the server handles it (message check, then the manager)
//   c & 0x80 != 0   the clock advances by one of eight steps ((c >> 3) & 7), the due bot actions
//                   and turn time-outs are played, and with c & 0x40 connection c & 7 drops.
// A frame the server would refuse, or one cut short by the end of the input, ends its
// connection; the next frame on that slot comes from a new connection. At the end every
// connection drops.
//
// After every step the manager must still be consistent: seats and connections agree, the
// rules state is sound, names and chat are clean, the cached record equals a fresh one and every
// reply parses as the client parses it. Any breach aborts.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "net/record.h"
#include "server/dienst/bewertung_datei.h"
#include "server/dienst/nachricht.h"
#include "server/verwaltung/verwaltung.h"
#include "server/verwaltung/zustand.h"

namespace {

using namespace zb;
using namespace zb::server;

// The evaluation's weights, read once before the first input (LLVMFuzzerInitialize).
std::shared_ptr<const Netz> bewertungsnetz;

[[noreturn]] void verletzt(const char* was, const std::string& mehr = {}) {
    std::fprintf(stderr, "invariant broken: %s %s\n", was, mehr.c_str());
    std::abort();
}

#define PRUEFE(bedingung, ...)                                                                     \
    do {                                                                                           \
        if (!(bedingung)) {                                                                        \
            verletzt(#bedingung, ##__VA_ARGS__);                                                   \
        }                                                                                          \
    } while (false)

constexpr int VERBINDUNGEN = 8;

struct Verbindung {
    VerbindungsId id = 0; // 0: no connection on this slot
    bool beigetreten = false;
    PartieNr partie = 0;
    int platz = 0;
};

// Bot pause, turn time-out, rejoin window, rejoin from any address, lobby time-out, IPv6 prefix.
constexpr std::array<Vorgaben, 4> VORGABEN = {{{700, 45000, 1800000, false, 120000, 64},
                                               {0, 45000, 0, true, 1, 128},
                                               {1, 2000, 50, false, 700, 64},
                                               {0, 0, 2000, true, 50, 120}}};
constexpr std::array<std::int64_t, 8> UHR_SCHRITTE = {0, 1, 50, 699, 700, 2000, 45000, 200000};

std::size_t codepoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char b : s) {
        n += (b & 0xC0) != 0x80;
    }
    return n;
}

bool hat_steuerzeichen(const std::string& s) {
    return saeubere(s, std::string::npos) != s;
}

// A reply as the client reads it: valid JSON, an object.
Json lies_antwort(const Antwort& a) {
    PRUEFE(a != nullptr);
    PRUEFE(ist_utf8(*a), *a);
    std::optional<Json> j = zb::parse_json(*a);
    PRUEFE(j.has_value(), *a);
    PRUEFE(j->is_object(), *a);
    return *j;
}

void pruefe_spiel(const Spiel& s) {
    std::set<std::pair<int, int>> belegt;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            int p = s.schritt[f][i];
            PRUEFE(p == IM_HAUS || (p >= 0 && p <= ZIEL_ENDE));
            if (p != IM_HAUS) {
                zb::Zelle z = raster_pos(f, i, p);
                PRUEFE(belegt.insert({z.spalte, z.zeile}).second, "two pieces on one cell");
            }
        }
    }
    PRUEFE(s.wurf >= 1 && s.wurf <= 6);
    PRUEFE(s.wuerfe >= 0 && s.wuerfe <= 3);
    PRUEFE(s.am_zug >= 0 && s.am_zug < ANZAHL_FARBEN);
    PRUEFE(s.beendet == (s.platzierung.size() == ANZAHL_FARBEN));
    std::set<int> plaetze(s.platzierung.begin(), s.platzierung.end());
    PRUEFE(plaetze.size() == s.platzierung.size());
    if (!s.beendet) {
        PRUEFE(plaetze.count(s.am_zug) == 0, "finished colour on turn");
        if (s.zug_offen) {
            PRUEFE(!legale_zuege(s, s.wurf).empty(), "a move is owed but none is legal");
        }
    }
}

struct Lauf {
    Verwaltung v;
    std::array<Verbindung, VERBINDUNGEN> verbindungen{};
    VerbindungsId naechste_id = 1;
    PartieNr hoechste_partie = 0;
    std::int64_t jetzt = 0;
    bool pausen = true; // all timings above zero: every due action is played at once
    std::int64_t rejoin_fenster = 0;

    explicit Lauf(std::uint8_t setup)
        : v(
              VORGABEN[setup & 3], setup >> 2,
              [](PartieNr, const std::string& text, const std::string&) {
                  // One clean line per event.
                  PRUEFE(ist_utf8(text), text);
                  PRUEFE(!hat_steuerzeichen(text), text);
              },
              *bewertungsnetz) {
        const Vorgaben& z = VORGABEN[setup & 3];
        pausen = z.bot_pause_ms > 0 && z.zug_frist_ms > 0 && z.rejoin_fenster_ms > 0;
        rejoin_fenster = z.rejoin_fenster_ms;
    }

    void pruefe_partie(const Partie& p) {
        pruefe_spiel(p.spiel);
        int menschen = 0;
        for (int i = 0; i < ANZAHL_FARBEN; ++i) {
            const Platz& s = p.plaetze[i];
            PRUEFE(!s.name.empty());
            PRUEFE(ist_utf8(s.name));
            PRUEFE(codepoints(s.name) <= MAX_NAME, s.name);
            PRUEFE(!hat_steuerzeichen(s.name), s.name);
            PRUEFE(s.name.front() != ' ' && s.name.back() != ' ', s.name);
            PRUEFE(!s.verlassen || (s.ist_bot() && p.gestartet));
            if (s.verbindung) {
                ++menschen;
                bool gefunden = false;
                for (const Verbindung& c : verbindungen) {
                    if (c.id == *s.verbindung) {
                        PRUEFE(c.beigetreten && c.partie == p.nummer && c.platz == i);
                        gefunden = true;
                    }
                }
                PRUEFE(gefunden, "a seat held by a connection that is gone");
            }
        }
        // A started game nobody is connected to waits for its humans, and only such a game.
        PRUEFE(p.verwaist_seit_ms.has_value() == (menschen == 0 && p.gestartet && !p.spiel.beendet),
               "a game without humans kept, or a waiting game with humans");
        PRUEFE(menschen >= 1 || p.verwaist_seit_ms, "a game without humans kept");
        if (p.verwaist_seit_ms) {
            PRUEFE(*p.verwaist_seit_ms + rejoin_fenster > jetzt || !pausen,
                   "a waiting game kept past the rejoin window");
        } else if (!p.gestartet) {
            PRUEFE(!p.plaetze[0].ist_bot(), "a lobby nobody can start");
            PRUEFE(p.spiel == Spiel{});
        } else if (!p.spiel.beendet) {
            bool wartet = false;
            for (int i = 0; i < ANZAHL_FARBEN; ++i) {
                bool platziert = false;
                for (int f : p.spiel.platzierung) {
                    platziert = platziert || f == i;
                }
                wartet = wartet || (!p.plaetze[i].ist_bot() && !platziert);
            }
            PRUEFE(wartet, "only bots left to play, but the game was not played out");
        }
        PRUEFE(p.chat.size() <= MAX_CHAT_ZEILEN);
        for (const std::string& zeile : p.chat) {
            PRUEFE(ist_utf8(zeile), zeile);
            PRUEFE(!hat_steuerzeichen(zeile), zeile);
        }
        // The cached record is the game as it is now, and the client can read it.
        const std::string frisch = baue_record(p);
        PRUEFE(*record_von(p) == frisch, "stale cached record");
        Json r = lies_antwort(record_von(p));
        PRUEFE(r.value("spiel_gestartet", !p.gestartet) == p.gestartet);
        PRUEFE(r["figuren"].is_array() && r["figuren"].size() == 16);
        PRUEFE(r.value("aktueller_spieler_idx", -1) == p.spiel.am_zug);
        PRUEFE(r["chat_nachrichten"].size() == p.chat.size());
    }

    void pruefe() {
        for (const Verbindung& c : verbindungen) {
            if (c.id == 0) {
                continue;
            }
            PRUEFE(v.partie_von(c.id) == (c.beigetreten ? c.partie : 0));
            if (c.beigetreten) {
                const Partie* p = v.partie(c.partie);
                PRUEFE(p != nullptr, "a connected player's game is gone");
                PRUEFE(p->plaetze[c.platz].verbindung == c.id);
            }
        }
        std::size_t partien = 0;
        for (PartieNr n = 1; n <= hoechste_partie; ++n) {
            if (const Partie* p = v.partie(n)) {
                ++partien;
                PRUEFE(p->nummer == n);
                pruefe_partie(*p);
            }
        }
        PRUEFE(partien == v.anzahl_partien());
        if (auto f = v.naechste_frist(); f && pausen) {
            PRUEFE(*f > jetzt, "an action due now was not played");
        }
    }

    // The server's timer: every deadline up to the target fires at its own time.
    void uhr_bis(std::int64_t ziel) {
        for (int n = 0; n < 100000; ++n) {
            std::optional<std::int64_t> f = v.naechste_frist();
            if (!f || *f > ziel) {
                break;
            }
            jetzt = std::max(jetzt, *f);
            v.takt(jetzt);
        }
        jetzt = ziel;
    }

    void trenne(Verbindung& c) {
        if (c.id != 0 && c.beigetreten) {
            v.trennen(c.id, jetzt);
        }
        c = Verbindung{};
        uhr_bis(jetzt);
    }

    // One payload on a connection, as the server's connection handles it.
    void nachricht(Verbindung& c, std::string_view payload) {
        if (c.id == 0) {
            c.id = naechste_id++;
        }
        Gelesen g = lese_anfrage(payload, !c.beigetreten);
        if (!g.anfrage) {
            PRUEFE(!g.grund.empty());
            PRUEFE(ist_utf8(g.grund) && !hat_steuerzeichen(g.grund), g.grund);
            trenne(c);
            return;
        }
        const Anfrage& a = *g.anfrage;
        PRUEFE((a.typ == Typ::Beitritt) == !c.beigetreten);
        switch (a.typ) {
        case Typ::Beitritt: {
            // Three machines share the eight connections, so seats meet other addresses; two
            // of them share an IPv6 /64, which counts as one peer unless the prefix is longer.
            static constexpr std::array<const char*, 3> MASCHINEN = {"127.0.0.1", "2001:db8::1",
                                                                     "2001:db8::2"};
            const std::string adresse = MASCHINEN[(&c - &verbindungen[0]) % 3];
            Verwaltung::Beitritt b = v.beitreten(c.id, a.text, adresse, jetzt);
            c.beigetreten = true;
            c.partie = b.partie;
            c.platz = b.platz;
            hoechste_partie = std::max(hoechste_partie, b.partie);
            PRUEFE(b.platz >= 0 && b.platz < ANZAHL_FARBEN);
            Json j = lies_antwort(b.antwort);
            PRUEFE(j.value("meine_farbe", "") == REIHENFOLGE[b.platz]);
            PRUEFE(j.value("spieler_idx", -1) == b.platz);
            PRUEFE(j["state"].is_object());
            break;
        }
        case Typ::Zustand:
            lies_antwort(v.zustand(c.id));
            break;
        case Typ::Chat:
            lies_antwort(v.chat(c.id, a.text, jetzt));
            break;
        case Typ::Start:
            lies_antwort(v.starten(c.id, jetzt));
            break;
        case Typ::Wuerfeln:
            v.wuerfeln(c.id, jetzt);
            break;
        case Typ::Zug:
            PRUEFE(a.figur_idx >= 0 && a.figur_idx < 16);
            v.ziehen(c.id, a.figur_idx, jetzt);
            break;
        }
        uhr_bis(jetzt);
    }
};

} // namespace

// Bots play in these games, so the evaluation's weights are loaded once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string fehler;
    bewertungsnetz = zb::server::lade_bewertung(zb::server::standard_bewertung_datei(), fehler);
    if (!bewertungsnetz) {
        std::fprintf(stderr, "fuzz_server: %s\n", fehler.c_str());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    Lauf lauf(data[0]);
    std::size_t i = 1;
    while (i < size) {
        const std::uint8_t c = data[i++];
        Verbindung& verbindung = lauf.verbindungen[c & 7];
        if ((c & 0x80) != 0) {
            lauf.uhr_bis(lauf.jetzt + UHR_SCHRITTE[(c >> 3) & 7]);
            if ((c & 0x40) != 0) {
                lauf.trenne(verbindung);
            }
        } else if (size - i < 4) {
            lauf.trenne(verbindung); // the stream ends inside a header
            i = size;
        } else {
            const std::uint32_t laenge = lese_kopf(data + i);
            i += 4;
            if (laenge > MAX_NUTZLAST || laenge > size - i) {
                // Refused unread, or cut short by the end of the stream: the connection ends.
                lauf.trenne(verbindung);
                if (laenge <= MAX_NUTZLAST) {
                    i = size;
                }
                continue;
            }
            lauf.nachricht(verbindung,
                           std::string_view(reinterpret_cast<const char*>(data + i), laenge));
            i += laenge;
        }
        lauf.pruefe();
    }
    for (Verbindung& c : lauf.verbindungen) {
        lauf.trenne(c);
    }
    lauf.pruefe();
    // Games nobody came back to are given up once the rejoin window has passed.
    lauf.uhr_bis(lauf.jetzt + lauf.rejoin_fenster);
    lauf.pruefe();
    PRUEFE(lauf.v.anzahl_partien() == 0, "games left after every player dropped");
    return 0;
}

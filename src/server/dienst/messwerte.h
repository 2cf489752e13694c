// SPDX-License-Identifier: MIT
// The server's own figures for its operator: plain counters that the connection handling, the
// timers and the state file add to as they go, and that the web side reads to publish them.
// Every set of labels is fixed here, so no figure can grow with what peers send.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shared/namen.h"

namespace zb::server {

// Durations in seconds over fixed buckets, from 10 µs (a poll's worth of work) to 1 s (a server
// in trouble). Each bucket counts the observations up to its bound and above the one before;
// the last counts those beyond every bound. Sums over buckets are left to whoever publishes.
struct Verteilung {
    static constexpr std::array<double, 16> GRENZEN = {
        0.00001, 0.000025, 0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025,
        0.005,   0.01,     0.025,   0.05,   0.1,     0.25,   0.5,   1.0};

    std::array<std::uint64_t, GRENZEN.size() + 1> anzahl{};
    double summe = 0;
    std::uint64_t gesamt = 0;

    void zaehle(double sekunden) {
        sekunden = std::max(sekunden, 0.0);
        auto it = std::lower_bound(GRENZEN.begin(), GRENZEN.end(), sekunden);
        ++anzahl[static_cast<std::size_t>(it - GRENZEN.begin())];
        summe += sekunden;
        ++gesamt;
    }
};

// The game port's requests, one per frame read.
enum class Anfrageart { Beitritt, Zustand, Chat, Start, Wuerfeln, Zug, Ungueltig, Anzahl };

// Why the game port refused a connection, dropped one, or left a request unapplied.
enum class Abweisungsgrund {
    ServerVoll,    // max_verbindungen reached
    NetzVoll,      // max_pro_adresse reached for the peer's network
    RahmenZuGross, // a frame announced beyond MAX_NUTZLAST
    Fehlerhaft,    // a payload that is no valid request: the connection goes
    ChatZuOft,     // a chat line beyond the seat's or the network's rate, not added
    Rueckstand,    // replies owed to one connection beyond max_ausgang_bytes
    Budget,        // dropped as the largest debtor of the server's whole reply budget
    Sendefrist,    // replies owed and none taken within sende_frist
    Stille,        // nothing received within stille
    Rahmenfrist,   // a frame begun and not whole within rahmen_frist
    Bruchstuecke,  // a WebSocket message in more than MAX_BRUCHSTUECKE fragments
    SpieleVoll,    // a join that needed a new game while max_partien are held, none waiting
    Anzahl
};

inline constexpr std::size_t ANFRAGEARTEN = static_cast<std::size_t>(Anfrageart::Anzahl);
inline constexpr std::size_t ABWEISUNGSGRUENDE = static_cast<std::size_t>(Abweisungsgrund::Anzahl);

// The label values the metrics show.
inline constexpr std::array<Benannt<Anfrageart>, ANFRAGEARTEN> ANFRAGEART_NAMEN = {{
    {Anfrageart::Beitritt, "beitritt"},
    {Anfrageart::Zustand, "zustand"},
    {Anfrageart::Chat, "chat"},
    {Anfrageart::Start, "start"},
    {Anfrageart::Wuerfeln, "wuerfeln"},
    {Anfrageart::Zug, "zug"},
    {Anfrageart::Ungueltig, "ungueltig"},
}};
static_assert(in_folge(ANFRAGEART_NAMEN));

inline constexpr std::array<Benannt<Abweisungsgrund>, ABWEISUNGSGRUENDE> ABWEISUNGSGRUND_NAMEN = {{
    {Abweisungsgrund::ServerVoll, "server_voll"},
    {Abweisungsgrund::NetzVoll, "netz_voll"},
    {Abweisungsgrund::RahmenZuGross, "rahmen_zu_gross"},
    {Abweisungsgrund::Fehlerhaft, "fehlerhaft"},
    {Abweisungsgrund::ChatZuOft, "chat_zu_oft"},
    {Abweisungsgrund::Rueckstand, "rueckstand"},
    {Abweisungsgrund::Budget, "budget"},
    {Abweisungsgrund::Sendefrist, "sendefrist"},
    {Abweisungsgrund::Stille, "stille"},
    {Abweisungsgrund::Rahmenfrist, "rahmenfrist"},
    {Abweisungsgrund::Bruchstuecke, "bruchstuecke"},
    {Abweisungsgrund::SpieleVoll, "spiele_voll"},
}};
static_assert(in_folge(ABWEISUNGSGRUND_NAMEN));

struct Messwerte {
    std::uint64_t verbindungen_angenommen = 0; // game connections ever accepted
    std::uint64_t verbindungen_offen = 0;
    std::uint64_t websocket_angenommen = 0; // of those, players over the web side's WebSocket
    std::array<std::uint64_t, ANFRAGEARTEN> anfragen{};
    std::array<std::uint64_t, ABWEISUNGSGRUENDE> abgewiesen{};
    // Writes of the state file: a game written whole, or taken off it.
    std::uint64_t schreibvorgaenge = 0;
    std::uint64_t schreibfehler = 0;
    Verteilung schreibdauer;
    // Finished games taken off the state file once past their time (--keep-finished-days).
    std::uint64_t beendete_entfernt = 0;
    // Chat lines the players saw that their game's log left out, past its cap.
    std::uint64_t chat_ausgelassen = 0;
    // How late the loop's 100 ms timer fires: the time a ready event waits for its turn.
    Verteilung verzug;
    // One bot's choice of a move, timed through the manager's hook (see Verwaltung::miss_bots).
    Verteilung bot_denkzeit;

    void zaehle(Anfrageart a) { ++anfragen[static_cast<std::size_t>(a)]; }
    void zaehle(Abweisungsgrund g) { ++abgewiesen[static_cast<std::size_t>(g)]; }
};

} // namespace zb::server

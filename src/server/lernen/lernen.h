// SPDX-License-Identifier: MIT
// How the learned evaluation is made: games of the bots and random movers playing each other,
// positions sampled from them with the places each colour took in the end, and a network
// fitted to them. Pure computation on the caller's threads; the program that writes the weights
// file is zb-lernen (tools/lernen.cpp), which scripts/train runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "server/spiel/bewertungsnetz.h"
#include "server/spiel/bot.h"

namespace zb::server {

// Who sits at the four seats: all four of one level, or each seat drawn from the four levels
// alike (`Mischung`).
enum class Besetzung { Stark, Normal, Leicht, Zufall, Mischung };
std::string_view besetzung_name(Besetzung b);

// One sampled position, kept small: millions of them are held at once.
struct Probe {
    std::array<std::array<std::int8_t, FIGUREN_PRO_FARBE>, ANZAHL_FARBEN> schritt{};
    std::int8_t am_zug = 0;
    std::int8_t wurf = 1;
    std::int8_t zug_offen = 0;
    std::int8_t wuerfe = 0;
    std::array<std::int8_t, ANZAHL_FARBEN> platzierung{}; // the first `plaetze` are set
    std::int8_t plaetze = 0;
    std::array<std::int8_t, ANZAHL_FARBEN> endplatz{}; // per colour, 1..4, at the game's end
};

Probe probe_aus(const Spiel& s);
Spiel spiel_aus(const Probe& p);

// A whole game played by the seats of a population, with generators from (seed, number).
struct Partielauf {
    Besetzung besetzung = Besetzung::Mischung;
    std::uint64_t seed = 0;
    std::uint64_t nummer = 0;
    // The network the seats of the strong level judge by. Without one (before there is a
    // network to play it) they play `normal` instead.
    const Netz* netz = nullptr;
};
// The levels a population's game seats (for Mischung drawn from seed and number).
std::array<Spielweise, ANZAHL_FARBEN> sitze(const Partielauf& lauf);
// Plays the game; returns each colour's final place (1..4), and calls `stellung` with every
// position before an action.
std::array<int, ANZAHL_FARBEN> spiele_partie(const Partielauf& lauf,
                                             const std::function<void(const Spiel&)>& stellung);

struct Sammelauftrag {
    std::vector<std::pair<Besetzung, int>> partien; // how many games of each population
    std::uint64_t seed = 0;
    double anteil = 0.2; // share of positions kept
    int threads = 1;
    const Netz* netz = nullptr; // as in Partielauf
};
std::vector<Probe> sammle(const Sammelauftrag& auftrag);

struct Lernauftrag {
    int verborgen = 128;
    int epochen = 4;
    int stapel = 256;
    double lernrate = 1e-3;
    std::uint64_t seed = 0;
    double pruefanteil = 0.05; // held out to report the loss on
};

struct Lernbericht {
    std::vector<double> verlust;  // mean training loss per epoch
    std::vector<double> pruefung; // loss on the held-out positions after each epoch
};

// The loss of a network on samples: cross-entropy of who finishes first (where nobody has yet)
// plus half the mean cross-entropy of the places not yet taken.
double verlust(const Netz& netz, const std::vector<Probe>& proben);

// Fits a network to the samples (shuffled with the seed). `fortschritt` is told each epoch.
Netz trainiere(const Lernauftrag& auftrag, std::vector<Probe> proben, Lernbericht& bericht,
               const std::function<void(int, double, double)>& fortschritt = {});

} // namespace zb::server

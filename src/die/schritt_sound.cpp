// SPDX-License-Identifier: MIT
// Synthesis and playing of the step sound.
#include "die/schritt_sound.h"

#include <cmath>
#include <numbers>

namespace zb {

SchrittSound SOUND_SCHRITT;

std::vector<std::int16_t> schritt_samples() {
    constexpr double abtastrate = 44100.0;
    constexpr double dauer = 0.04;
    constexpr double f_start = 500.0;
    constexpr double f_ende = 200.0;
    constexpr double abklingen = 80.0;
    constexpr double amplitude = 25000.0;

    const int n = static_cast<int>(abtastrate * dauer);
    const double dt = dauer / n;                    // end point excluded
    const double df = (f_ende - f_start) / (n - 1); // both end points included

    std::vector<std::int16_t> werte;
    werte.reserve(static_cast<std::size_t>(n) * 2);
    for (int k = 0; k < n; ++k) {
        const double t = k * dt;
        const double f = f_start + k * df;
        // The sine takes each point's own frequency times its own time (no phase accumulation).
        const double w = std::sin(2.0 * std::numbers::pi * f * t) * std::exp(-abklingen * t);
        const auto s = static_cast<std::int16_t>(w * amplitude); // truncates toward zero
        werte.push_back(s);                                      // left
        werte.push_back(s);                                      // right
    }
    return werte;
}

SchrittSound erzeuge_schritt_sound() {
    SchrittSound s;
    s.samples = schritt_samples();
    // The chunk plays straight from the owned buffer; moving the struct keeps that buffer.
    s.klang = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(s.samples.data()),
                                static_cast<Uint32>(s.samples.size() * sizeof(std::int16_t)));
    return s;
}

void spiele(SchrittSound& s) {
    ++s.gespielt;
    if (s.klang != nullptr) {
        Mix_PlayChannel(-1, s.klang, 0);
    }
}

} // namespace zb

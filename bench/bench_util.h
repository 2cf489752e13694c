// SPDX-License-Identifier: MIT
// Small helpers shared by the benchmark programs: clocks, medians, percentiles, output lines.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace zb::bench {

using Uhr = std::chrono::steady_clock;

inline double mikros_seit(Uhr::time_point beginn) {
    return std::chrono::duration<double, std::micro>(Uhr::now() - beginn).count();
}

// The value at fraction q (0..1) of the sorted samples, nearest rank.
inline double quantil(std::vector<double> werte, double q) {
    if (werte.empty()) {
        return 0;
    }
    std::sort(werte.begin(), werte.end());
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(werte.size() - 1) + 0.5);
    return werte[std::min(i, werte.size() - 1)];
}

inline double median(std::vector<double> werte) {
    return quantil(std::move(werte), 0.5);
}

// Every figure goes out as one "key value" line, so scripts/bench can gather them.
inline void zahl(const std::string& name, double wert) {
    std::printf("%s %.3f\n", name.c_str(), wert);
    std::fflush(stdout);
}

} // namespace zb::bench

// SPDX-License-Identifier: MIT
#include "server/test_netz.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace zb::test {

namespace {

std::shared_ptr<const server::Netz> lies() {
    std::ifstream datei(ZB_BEWERTUNG_DATEI, std::ios::binary);
    std::stringstream text;
    text << datei.rdbuf();
    std::string fehler;
    auto netz = server::netz_lesen(text.str(), fehler);
    if (!netz) {
        // Every test that asks for it plays or judges by it: none of them could mean anything.
        std::fprintf(stderr, "%s: %s\n", ZB_BEWERTUNG_DATEI, fehler.c_str());
        std::abort();
    }
    return netz;
}

} // namespace

const std::shared_ptr<const server::Netz>& test_netz_geteilt() {
    static const std::shared_ptr<const server::Netz> netz = lies();
    return netz;
}

} // namespace zb::test

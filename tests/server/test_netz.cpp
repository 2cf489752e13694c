// SPDX-License-Identifier: MIT
#include "server/test_netz.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/x_sitzung.h"

namespace zb::test {

namespace {

std::shared_ptr<const server::Netz> lies() {
    std::string fehler;
    auto netz = server::netz_lesen(lies_datei(ZB_BEWERTUNG_DATEI), fehler);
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

server::Netz ueberlaufendes_netz() {
    server::Netz netz = test_netz();
    netz.w1.setConstant(3e38f);
    server::netz_benennen(netz);
    return netz;
}

} // namespace zb::test

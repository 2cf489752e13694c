// SPDX-License-Identifier: MIT
#include "shared/utf8.h"

namespace zb {

// Decodes UTF-8 one code point at a time, encodes code points back and checks whole texts, the
// check being a decode that ends at the first fault. The decoder needs i < s.size() and moves i on
// by at least one byte even on bad input, so loops over it end. It only ever clears *gueltig, so
// the caller sets it to true beforehand.
char32_t naechster_codepunkt(std::string_view s, std::size_t& i, bool* gueltig) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    auto ungueltig = [&](std::size_t weiter) {
        i = weiter;
        if (gueltig != nullptr) {
            *gueltig = false;
        }
        return ERSATZZEICHEN;
    };
    unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int folgebytes = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
    if (b >= 0xC2 && b <= 0xDF) {
        folgebytes = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        folgebytes = 2;
        cp = b & 0x0F;
        lo = b == 0xE0 ? 0xA0 : 0x80; // no overlong forms
        hi = b == 0xED ? 0x9F : 0xBF; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        folgebytes = 3;
        cp = b & 0x07;
        lo = b == 0xF0 ? 0x90 : 0x80; // no overlong forms
        hi = b == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return ungueltig(i + 1);
    }
    std::size_t j = i + 1;
    for (int k = 0; k < folgebytes; ++k, ++j) {
        unsigned char unten = k == 0 ? lo : 0x80;
        unsigned char oben = k == 0 ? hi : 0xBF;
        // The offending byte is not consumed but read afresh by the next call: E2 41 gives
        // ERSATZZEICHEN, then 'A'.
        if (j >= s.size() || byte(j) < unten || byte(j) > oben) {
            return ungueltig(j);
        }
        cp = (cp << 6) | (byte(j) & 0x3F);
    }
    i = j;
    return cp;
}

void haenge_utf8_an(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // U+20AC comes out here as E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool ist_utf8(std::string_view s) {
    bool gueltig = true;
    // An empty text counts as valid, since the loop never runs.
    for (std::size_t i = 0; i < s.size() && gueltig;) {
        naechster_codepunkt(s, i, &gueltig);
    }
    return gueltig;
}

} // namespace zb

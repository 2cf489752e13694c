// SPDX-License-Identifier: MIT
#include "server/spiel/texte.h"

#include "shared/utf8.h"

namespace zb::server {

namespace {

bool ist_steuerzeichen(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

} // namespace

std::string saeubere(std::string_view s, std::size_t max) {
    std::string out;
    std::size_t zeichen = 0;
    std::size_t i = 0;
    // Kept code points alone count towards max, so control characters cost nothing.
    // naechster_codepunkt moves i past the code point it reads, and the bytes from anfang to i are
    // copied whole.
    while (i < s.size() && zeichen < max) {
        std::size_t anfang = i;
        if (ist_steuerzeichen(naechster_codepunkt(s, i))) {
            continue;
        }
        out.append(s.substr(anfang, i - anfang));
        ++zeichen;
    }
    return out;
}

std::string saeubere_name(std::string_view s) {
    // Drop the spaces first so a long run of them does not eat the 30 characters.
    std::string ohne = saeubere(s, std::string::npos);
    std::string_view v = ohne;
    while (!v.empty() && v.front() == ' ') {
        v.remove_prefix(1);
    }
    while (!v.empty() && v.back() == ' ') {
        v.remove_suffix(1);
    }
    // The cut can land right behind an inner space, so the end is trimmed once more: 29 letters, a
    // space and more letters are cut to 30 code points and then to the 29 letters.
    std::string name = saeubere(v, MAX_NAME);
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    return name;
}

bool ist_bot_name(std::string_view name) {
    // The space belongs to the prefix and case counts, so "Botho" and "bot Anna" are not matched.
    return name.starts_with("Bot ");
}

std::string zitiert(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
#include "net/wire.h"

#include "shared/utf8.h"

namespace zb {

namespace {

void schreibe_u_escape(std::string& ziel, unsigned einheit) {
    static constexpr char HEX[] = "0123456789abcdef";
    ziel += "\\u";
    for (int bit = 12; bit >= 0; bit -= 4) {
        ziel += HEX[(einheit >> bit) & 0xF];
    }
}

// A JSON string in the client's ASCII-only form.
void schreibe_text(std::string& ziel, std::string_view text) {
    ziel += '"';
    // The loop head has no step: naechster_codepunkt has to move i past what it read, or the loop
    // would not end.
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = naechster_codepunkt(text, i);
        switch (cp) {
        case U'"':
            ziel += "\\\"";
            break;
        case U'\\':
            ziel += "\\\\";
            break;
        case U'\b':
            ziel += "\\b";
            break;
        case U'\t':
            ziel += "\\t";
            break;
        case U'\n':
            ziel += "\\n";
            break;
        case U'\f':
            ziel += "\\f";
            break;
        case U'\r':
            ziel += "\\r";
            break;
        default:
            // DEL (0x7F) is escaped as well, so what reaches the cast below is printable ASCII and
            // fits one char.
            if (cp < 0x20 || cp > 0x7E) {
                if (cp > 0xFFFF) {
                    char32_t v = cp - 0x10000;
                    schreibe_u_escape(ziel, 0xD800 + static_cast<unsigned>(v >> 10));
                    schreibe_u_escape(ziel, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
                } else {
                    schreibe_u_escape(ziel, static_cast<unsigned>(cp));
                }
            } else {
                ziel += static_cast<char>(cp);
            }
        }
    }
    ziel += '"';
}

} // namespace

// Members are written in list order and equal keys are not merged; an empty message gives {}.
std::string schreibe_json(const Nachricht& n) {
    std::string ziel = "{";
    bool erstes = true;
    for (const Feld& f : n) {
        if (!erstes) {
            ziel += ", ";
        }
        erstes = false;
        schreibe_text(ziel, f.schluessel);
        ziel += ": ";
        if (const auto* text = std::get_if<std::string>(&f.wert)) {
            schreibe_text(ziel, *text);
        } else {
            // The variant has just two alternatives, so once text is ruled out this get cannot
            // throw.
            ziel += std::to_string(std::get<std::int64_t>(f.wert));
        }
    }
    ziel += '}';
    return ziel;
}

std::string rahmen(std::string_view nutzlast) {
    // The header counts the payload's bytes only, not its own four.
    auto n = static_cast<std::uint32_t>(nutzlast.size());
    std::string ziel;
    ziel.reserve(4 + nutzlast.size());
    // Shifting from the top byte down gives big-endian order on any host: 300 bytes (0x12C) become
    // 00 00 01 2C.
    for (int bit = 24; bit >= 0; bit -= 8) {
        ziel += static_cast<char>((n >> bit) & 0xFF);
    }
    ziel.append(nutzlast);
    return ziel;
}

Nachricht beitritts_nachricht(const std::string& name) {
    // The join is the one message built here without a "typ" member.
    return {{"name", name}};
}

Nachricht zustands_nachricht() {
    return {{"typ", std::string("GET_STATE")}};
}

Nachricht chat_nachricht(const std::string& text) {
    return {{"typ", std::string("CHAT")}, {"text", text}};
}

Nachricht start_nachricht() {
    return {{"typ", std::string("START_GAME")}};
}

Nachricht wuerfel_nachricht() {
    return {{"typ", std::string("WUERFELN")}};
}

Nachricht zug_nachricht(std::int64_t figur_idx) {
    return {{"typ", std::string("FIGUR_ZUG")}, {"figur_idx", figur_idx}};
}

} // namespace zb

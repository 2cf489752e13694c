// SPDX-License-Identifier: MIT
#include "net/wire.h"

#include "shared/utf8.h"

namespace zb {

namespace {

// Turns a message into the bytes that go to the server. The builders at the end only list keys and
// values, schreibe_json renders them in list order as one line of JSON, and rahmen puts the length
// in front of that text. Keys and text values both pass through schreibe_text, which escapes all
// characters outside printable ASCII, so one character of the finished JSON is one byte. Nothing
// is kept between calls.
void schreibe_u_escape(std::string& out, unsigned einheit) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += HEX[(einheit >> shift) & 0xF];
    }
}

// A JSON string in the client's ASCII-only form.
void schreibe_text(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        // The loop header has no increment: this call must move i past the bytes it reads, or the
        // loop would not end.
        char32_t cp = naechster_codepunkt(text, i);
        switch (cp) {
        case U'"':
            out += "\\\"";
            break;
        case U'\\':
            out += "\\\\";
            break;
        case U'\b':
            out += "\\b";
            break;
        case U'\t':
            out += "\\t";
            break;
        case U'\n':
            out += "\\n";
            break;
        case U'\f':
            out += "\\f";
            break;
        case U'\r':
            out += "\\r";
            break;
        default:
            if (cp < 0x20 || cp > 0x7E) {
                if (cp > 0xFFFF) {
                    char32_t v = cp - 0x10000;
                    schreibe_u_escape(out, 0xD800 + static_cast<unsigned>(v >> 10));
                    schreibe_u_escape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
                } else {
                    schreibe_u_escape(out, static_cast<unsigned>(cp));
                }
            } else {
                out += static_cast<char>(cp);
            }
        }
    }
    out += '"';
}

} // namespace

std::string schreibe_json(const Nachricht& n) {
    std::string out = "{";
    bool erstes = true;
    for (const Feld& f : n) {
        if (!erstes) {
            out += ", ";
        }
        erstes = false;
        schreibe_text(out, f.key);
        out += ": ";
        if (const auto* text = std::get_if<std::string>(&f.value)) {
            schreibe_text(out, *text);
        } else {
            out += std::to_string(std::get<std::int64_t>(f.value));
        }
    }
    out += '}';
    return out;
}

std::string rahmen(std::string_view payload) {
    auto n = static_cast<std::uint32_t>(payload.size());
    std::string out;
    out.reserve(4 + payload.size());
    // Highest byte first: a payload of 300 bytes (0x012C) gets the header 00 00 01 2C. The header
    // does not count itself.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += static_cast<char>((n >> shift) & 0xFF);
    }
    out.append(payload);
    return out;
}

Nachricht join_nachricht(const std::string& name) {
    return {{"name", name}};
}

Nachricht state_request() {
    return {{"typ", std::string("GET_STATE")}};
}

Nachricht chat_nachricht(const std::string& text) {
    return {{"typ", std::string("CHAT")}, {"text", text}};
}

Nachricht start_request() {
    return {{"typ", std::string("START_GAME")}};
}

Nachricht roll_request() {
    return {{"typ", std::string("WUERFELN")}};
}

// The index stays an integer in the variant, so it is written without quotes: 2 gives "figur_idx":
// 2.
Nachricht move_request(std::int64_t figur_idx) {
    return {{"typ", std::string("FIGUR_ZUG")}, {"figur_idx", figur_idx}};
}

} // namespace zb

#include "net/wire.h"

namespace zb {

namespace {

constexpr char32_t ERSATZZEICHEN = 0xFFFD;

// Decodes the code point at s[i] and advances i past it. A byte sequence that is not valid
// UTF-8 (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short)
// gives U+FFFD once for its longest invalid start, so the text stays readable around it.
char32_t naechster_codepunkt(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int folgebytes = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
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
        ++i;
        return ERSATZZEICHEN;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < folgebytes; ++k, ++j) {
        unsigned char unten = k == 0 ? lo : 0x80;
        unsigned char oben = k == 0 ? hi : 0xBF;
        if (j >= s.size() || byte(j) < unten || byte(j) > oben) {
            i = j;
            return ERSATZZEICHEN;
        }
        cp = (cp << 6) | (byte(j) & 0x3F);
    }
    i = j;
    return cp;
}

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

Nachricht move_request(std::int64_t figur_idx) {
    return {{"typ", std::string("FIGUR_ZUG")}, {"figur_idx", figur_idx}};
}

} // namespace zb

// SPDX-License-Identifier: MIT
// UTF-8 decoding and encoding, shared by the client's text drawing and wire form and the
// server's message checks, so all of them agree on what is valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zb {

inline constexpr char32_t ERSATZZEICHEN = 0xFFFD;

// Decodes the code point at s[i] and advances i past it. A byte sequence that is not valid
// UTF-8 (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short) gives
// U+FFFD once for its longest invalid start and clears *gueltig when given.
char32_t naechster_codepunkt(std::string_view s, std::size_t& i, bool* gueltig = nullptr);

// Appends the UTF-8 form of a code point.
void haenge_utf8_an(std::string& out, char32_t cp);

// Whether the whole text is valid UTF-8.
bool ist_utf8(std::string_view s);

} // namespace zb

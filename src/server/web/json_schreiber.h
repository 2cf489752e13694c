// SPDX-License-Identifier: MIT
// JSON written straight into a string, a value at a time: the writer places the commas and the
// closing brackets. Numbers go through to_chars, not through JSON objects: a bot level's history
// has a point for each of its games, a hundred thousand on a busy server, and a replay a board
// for each step, and a document of objects would print every double in full and be several
// times slower. Parsing stays with nlohmann-json.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace zb::web {

class JsonSchreiber {
  public:
    // Room for about `erwartet` bytes, so that a large answer is not copied as it grows.
    explicit JsonSchreiber(std::size_t erwartet = 0) { aus_.reserve(erwartet); }

    // Opens an object or an array; ende() closes the one opened last.
    JsonSchreiber& objekt();
    JsonSchreiber& liste();
    JsonSchreiber& ende();
    // The name of the next value in the object open.
    JsonSchreiber& feld(std::string_view name);

    // Text, escaped; a byte that is not UTF-8 is replaced, so that a stray one never throws.
    JsonSchreiber& text(std::string_view s);
    // A text of ours that needs no escaping (a colour, a kind, digits), written as it is.
    JsonSchreiber& wort(std::string_view s);
    // Numbers: a double in its shortest form that reads back the same, and null when it is not
    // finite; drei_stellen with three decimals, enough for a plot and a third of the bytes.
    JsonSchreiber& zahl(double x);
    JsonSchreiber& drei_stellen(double x);
    JsonSchreiber& zahl(std::int64_t x);
    JsonSchreiber& zahl(int x) { return zahl(static_cast<std::int64_t>(x)); }
    JsonSchreiber& null();
    // A value already written as JSON.
    JsonSchreiber& roh(std::string_view json);

    // The document, taken out of the writer once all that was opened is closed.
    std::string fertig() { return std::move(aus_); }

  private:
    // Before a value or a name: the comma, unless it is the first in its object or array or the
    // value of the name just written.
    void vor_wert() {
        if (!erstes_) {
            aus_ += ',';
        }
        erstes_ = false;
    }
    void oeffne(char auf, char zu);

    std::string aus_;
    std::string offen_; // the closing brackets of what is open, innermost last
    bool erstes_ = true;
};

// The small ones are here, where the compiler sees them: a replay writes some 60 values a board.

inline void JsonSchreiber::oeffne(char auf, char zu) {
    vor_wert();
    aus_ += auf;
    offen_ += zu;
    erstes_ = true;
}

inline JsonSchreiber& JsonSchreiber::objekt() {
    oeffne('{', '}');
    return *this;
}

inline JsonSchreiber& JsonSchreiber::liste() {
    oeffne('[', ']');
    return *this;
}

inline JsonSchreiber& JsonSchreiber::ende() {
    if (!offen_.empty()) {
        aus_ += offen_.back();
        offen_.pop_back();
    }
    erstes_ = false;
    return *this;
}

inline JsonSchreiber& JsonSchreiber::wort(std::string_view s) {
    vor_wert();
    aus_ += '"';
    aus_ += s;
    aus_ += '"';
    return *this;
}

inline JsonSchreiber& JsonSchreiber::feld(std::string_view name) {
    wort(name);
    aus_ += ':';
    erstes_ = true; // its value follows without a comma
    return *this;
}

inline JsonSchreiber& JsonSchreiber::zahl(std::int64_t x) {
    vor_wert();
    char puffer[24]; // room for every 64-bit number
    const char* ende = std::to_chars(puffer, puffer + sizeof puffer, x).ptr;
    aus_.append(puffer, static_cast<std::size_t>(ende - puffer));
    return *this;
}

inline JsonSchreiber& JsonSchreiber::null() {
    vor_wert();
    aus_ += "null";
    return *this;
}

inline JsonSchreiber& JsonSchreiber::roh(std::string_view json) {
    vor_wert();
    aus_ += json;
    return *this;
}

} // namespace zb::web

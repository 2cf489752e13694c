// SPDX-License-Identifier: MIT
#include "server/dienst/nachricht.h"

#include <nlohmann/json.hpp>

namespace zb::server {

namespace {

using Json = nlohmann::json;

Gelesen abgelehnt(std::string grund) {
    return {std::nullopt, std::move(grund)};
}

Gelesen gelesen(Typ typ, std::string text = {}, int figur_idx = 0) {
    Anfrage a;
    a.typ = typ;
    a.text = std::move(text);
    a.figur_idx = figur_idx;
    return {std::move(a), {}};
}

// The field `name` that message `was` must carry, of the type `ist` checks (`art` in the
// reason); nothing, with the reason, when it lacks it or has another.
const Json* feld(const Json& j, std::string_view was, const char* name,
                 bool (Json::*ist)() const noexcept, std::string_view art, std::string& grund) {
    auto it = j.find(name);
    if (it == j.end()) {
        grund = std::string(was).append(" without \"").append(name).append("\"");
        return nullptr;
    }
    if (!((*it).*ist)()) {
        grund = std::string("\"").append(name).append("\" is not ").append(art);
        return nullptr;
    }
    return &*it;
}

Gelesen lese_beitritt(const Json& j) {
    std::string grund;
    const Json* name = feld(j, "join message", "name", &Json::is_string, "a text", grund);
    if (!name) {
        return abgelehnt(std::move(grund));
    }
    // Judged as cleaned, since that is the name the seat gets: " Bot (normal)" and
    // "Bot\u0007 Anna" are a bot's names as well.
    std::string text = name->get<std::string>();
    if (ist_bot_name(saeubere_name(text))) {
        return abgelehnt("\"name\" begins with \"Bot \", kept for the bots");
    }
    Gelesen g = gelesen(Typ::Beitritt, std::move(text));
    // Any text will do: one that is no seat's token joins as without one.
    if (j.contains("token")) {
        const Json* marke = feld(j, "join message", "token", &Json::is_string, "a text", grund);
        if (!marke) {
            return abgelehnt(std::move(grund));
        }
        g.anfrage->marke = marke->get<std::string>();
    }
    return g;
}

Gelesen lese_figur_zug(const Json& j) {
    std::string grund;
    // Only integer literals count: 1.5, 3.0, "3" and true are refused.
    const Json* idx =
        feld(j, "FIGUR_ZUG", "figur_idx", &Json::is_number_integer, "an integer", grund);
    if (!idx) {
        return abgelehnt(std::move(grund));
    }
    if (idx->is_number_unsigned()
            ? idx->get<std::uint64_t>() > 15
            : (idx->get<std::int64_t>() < 0 || idx->get<std::int64_t>() > 15)) {
        return abgelehnt("\"figur_idx\" outside 0-15");
    }
    return gelesen(Typ::Zug, {}, static_cast<int>(idx->get<std::int64_t>()));
}

Gelesen lese_chat(const Json& j) {
    std::string grund;
    const Json* text = feld(j, "CHAT", "text", &Json::is_string, "a text", grund);
    if (!text) {
        return abgelehnt(std::move(grund));
    }
    return gelesen(Typ::Chat, text->get<std::string>());
}

} // namespace

std::uint32_t lese_kopf(const unsigned char* kopf) {
    return (std::uint32_t{kopf[0]} << 24) | (std::uint32_t{kopf[1]} << 16) |
           (std::uint32_t{kopf[2]} << 8) | std::uint32_t{kopf[3]};
}

void schreibe_kopf(std::uint32_t laenge, unsigned char* kopf) {
    kopf[0] = static_cast<unsigned char>(laenge >> 24);
    kopf[1] = static_cast<unsigned char>(laenge >> 16);
    kopf[2] = static_cast<unsigned char>(laenge >> 8);
    kopf[3] = static_cast<unsigned char>(laenge);
}

Gelesen lese_anfrage(std::string_view payload, bool ist_erste) {
    // The requests without fields, in the exact bytes our client sends, most of all the poll
    // that every player sends each frame: parsing them would give just these answers.
    if (!ist_erste) {
        if (payload == R"({"typ": "GET_STATE"})") {
            return gelesen(Typ::Zustand);
        }
        if (payload == R"({"typ": "WUERFELN"})") {
            return gelesen(Typ::Wuerfeln);
        }
        if (payload == R"({"typ": "START_GAME"})") {
            return gelesen(Typ::Start);
        }
    }
    if (!ist_utf8(payload)) {
        return abgelehnt("payload is not valid UTF-8");
    }
    Json j = Json::parse(payload, nullptr, false);
    if (j.is_discarded()) {
        return abgelehnt("payload is not valid JSON");
    }
    if (!j.is_object()) {
        return abgelehnt("message is not a JSON object");
    }
    if (ist_erste) {
        return lese_beitritt(j);
    }
    auto it = j.find("typ");
    if (it == j.end() || !it->is_string()) {
        return abgelehnt("message without a \"typ\" text");
    }
    const auto& typ = it->get_ref<const std::string&>();
    if (typ == "GET_STATE") {
        return gelesen(Typ::Zustand);
    }
    if (typ == "START_GAME") {
        return gelesen(Typ::Start);
    }
    if (typ == "WUERFELN") {
        return gelesen(Typ::Wuerfeln);
    }
    if (typ == "CHAT") {
        return lese_chat(j);
    }
    if (typ == "FIGUR_ZUG") {
        return lese_figur_zug(j);
    }
    // Quote at most a little of the unknown type, cleaned, so the log line stays one line.
    return abgelehnt("unknown \"typ\" " + zitiert(saeubere(typ, 40)));
}

} // namespace zb::server

// SPDX-License-Identifier: MIT
#include "server/web/rechnername.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

namespace zb::web {

namespace {

bool ist_label(std::string_view label) {
    return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
           std::all_of(label.begin(), label.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
           });
}

// A port as a URL writes it: at most five digits, up to 65535. An empty one ("host:") is the
// URL grammar's too and means the scheme's default.
bool ist_port(std::string_view port) {
    unsigned wert = 0;
    auto [ende, ec] = std::from_chars(port.data(), port.data() + port.size(), wert);
    return port.empty() ||
           (ec == std::errc() && ende == port.data() + port.size() && wert <= 65535);
}

void dazu(std::vector<std::string>& namen, std::string_view text) {
    auto name = rechnername(text);
    if (name && std::find(namen.begin(), namen.end(), *name) == namen.end()) {
        namen.push_back(std::move(*name));
    }
}

} // namespace

std::optional<std::string> rechnername(std::string_view text) {
    if (text.ends_with('.')) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 253 ||
        text.find_first_not_of("0123456789.") == std::string_view::npos) {
        return std::nullopt;
    }
    for (std::size_t anfang = 0;;) {
        const std::size_t punkt = std::min(text.find('.', anfang), text.size());
        if (!ist_label(text.substr(anfang, punkt - anfang))) {
            return std::nullopt;
        }
        if (punkt == text.size()) {
            break;
        }
        anfang = punkt + 1;
    }
    std::string name(text);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

std::vector<std::string> eigene_namen(const std::vector<std::string>& weitere) {
    std::vector<std::string> namen;
    dazu(namen, "localhost");
    std::array<char, HOST_NAME_MAX + 1> puffer{};
    if (gethostname(puffer.data(), puffer.size() - 1) == 0) {
        const std::string_view name(puffer.data());
        dazu(namen, name);
        // Avahi announces the first label: a machine named spiel.example.org is spiel.local.
        const std::string_view erstes = name.substr(0, name.find('.'));
        if (erstes != "localhost") {
            dazu(namen, std::string(erstes) + ".local");
        }
    }
    for (const std::string& name : weitere) {
        dazu(namen, name);
    }
    return namen;
}

// Host is host[:port] as in a URL: an IPv6 address in brackets, or an IPv4 address or a name,
// then the port after a colon, if any. The addresses are read by asio, strictly (a dotted quad).
// Boost.URL's authority grammar would split it too, but in this version (1.81) it refuses a name
// that begins like an address (127.0.0.1.nip.io) instead of reading it as a name.
HostUrteil pruefe_host(std::string_view host, const std::vector<std::string>& namen) {
    const bool klammer = host.starts_with('[');
    const std::size_t ende = klammer ? host.find(']') : std::min(host.find(':'), host.size());
    if (ende == std::string_view::npos) {
        return HostUrteil::Falsch;
    }
    const std::string_view adresse = klammer ? host.substr(1, ende - 1) : host.substr(0, ende);
    const std::string_view rest = host.substr(klammer ? ende + 1 : ende);
    if (!rest.empty() && (rest.front() != ':' || !ist_port(rest.substr(1)))) {
        return HostUrteil::Falsch;
    }
    boost::system::error_code ec;
    if (klammer) {
        // A zone ("[fe80::1%25eth0]") is refused: no browser sends one.
        boost::asio::ip::make_address_v6(adresse, ec);
        return ec || adresse.find('%') != std::string_view::npos ? HostUrteil::Falsch
                                                                 : HostUrteil::Unser;
    }
    boost::asio::ip::make_address_v4(adresse, ec);
    if (!ec) {
        return HostUrteil::Unser;
    }
    const auto name = rechnername(adresse);
    if (!name) {
        return HostUrteil::Falsch;
    }
    return std::find(namen.begin(), namen.end(), *name) != namen.end() ? HostUrteil::Unser
                                                                       : HostUrteil::Fremd;
}

} // namespace zb::web

// SPDX-License-Identifier: MIT
// The names the web side answers to, and what a request's Host says about it. A page on a
// foreign name that the visitor's resolver points at this server (DNS rebinding) is, to the
// browser, of the same origin as what it then fetches from here: it could read every JSON
// answer and play from its visitor's address. So a request must name the server by an IP
// address, by localhost, by the machine's own name or by one the operator gave (--http-host).
// Names are compared as text only: a look-up would ask the very resolver a rebinding fools.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zb::web {

// A host name as /etc/hosts and DNS know them, in the form names are compared in: lower case,
// without the trailing dot of an absolute name ("Spiel.Example." is "spiel.example"). Labels of
// letters, digits, hyphens (not first or last) and the underscore some local names carry,
// joined by dots; not all digits and dots either (that is a mistyped address). Nothing for any
// other text.
std::optional<std::string> rechnername(std::string_view text);

// The names this server answers to besides its IP addresses: localhost, the machine's own name
// from gethostname() and the mDNS name of its first label (NAME.local), and `dazu`, each as
// rechnername() gives it. A name that is none is left out.
std::vector<std::string> eigene_namen(const std::vector<std::string>& dazu);

enum class HostUrteil {
    Unser,  // an IP address, or one of our names; any port
    Fremd,  // a well-formed host that is not ours: 421
    Falsch, // no host[:port] at all: 400
};

// What the value of a request's Host field says, against `namen` (as eigene_namen gives them).
HostUrteil pruefe_host(std::string_view host, const std::vector<std::string>& namen);

} // namespace zb::web

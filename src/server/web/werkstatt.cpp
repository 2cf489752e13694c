// SPDX-License-Identifier: MIT
#include "server/web/werkstatt.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include <boost/asio/post.hpp>

namespace zb::web {

namespace net = boost::asio;

namespace {

// The waiters of a build answered in one turn of the loop; see beantworte.
constexpr std::size_t ANTWORTEN_JE_RUNDE = 4;

// Names and versions hold no line break (names are refused with control characters).
std::string bau_von(const std::string& schluessel, const std::string& version) {
    return schluessel + '\n' + version;
}

} // namespace

Werkstatt::Werkstatt(net::io_context& io, WebZahlen& zahlen, std::size_t max_bytes,
                     std::function<void(const std::string&)> stoerung)
    : io_(io), zahlen_(zahlen), stoerung_(std::move(stoerung)), vorrat_(max_bytes) {
    // The builder yields to the loop: on a machine short of cores a build that takes the core
    // from the loop would hold the players' requests as surely as one run on the loop.
    net::post(faden_, [] { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10); });
}

Werkstatt::~Werkstatt() {
    stoppe();
}

void Werkstatt::stoppe() {
    *lebt_ = false;
    im_bau_.clear();
    faden_.stop();
    faden_.join();
}

void Werkstatt::liefere(Route route, const std::string& schluessel, const std::string& version,
                        const Vorbereitung& vorbereitung, Antwort antwort) {
    if (!*lebt_) {
        return;
    }
    if (Text fertiger = vorrat_.finde(schluessel, version)) {
        ++zahlen_.vorrat_treffer;
        antwort(Ergebnis{std::move(fertiger), false, {}});
        return;
    }
    const std::string bau = bau_von(schluessel, version);
    if (auto unterwegs = im_bau_.find(bau); unterwegs != im_bau_.end()) {
        unterwegs->second.push_back(std::move(antwort));
        return;
    }
    // All or nothing: a build filed without its first waiter would never be started.
    im_bau_.emplace(bau, std::vector<Antwort>{std::move(antwort)});
    ++zahlen_.gebaut[static_cast<std::size_t>(route)];
    // Whatever happens while gathering ends this build, or its waiters would wait for ever.
    try {
        vorbereitung([this, lebt = lebt_, schluessel, version](Auftrag auftrag, std::string f) {
            if (*lebt) {
                los(schluessel, version, std::move(auftrag), std::move(f));
            }
        });
    } catch (const std::exception& e) {
        los(schluessel, version, nullptr, std::string("internal error: ") + e.what());
    } catch (...) {
        los(schluessel, version, nullptr, "internal error");
    }
}

void Werkstatt::los(const std::string& schluessel, const std::string& version, Auftrag auftrag,
                    std::string fehler) {
    if (!auftrag) {
        fertig(schluessel, version, Ergebnis{nullptr, fehler.empty(), std::move(fehler)});
        return;
    }
    // The builder's thread touches nothing of the loop's: it gets the build and the context to
    // post the text back to, which outlives both.
    net::post(faden_, [&io = io_, this, lebt = lebt_, schluessel, version,
                       auftrag = std::move(auftrag)]() mutable {
        Ergebnis e;
        try {
            if (web_testpunkt) {
                web_testpunkt(WebTestpunkt::Bau);
            }
            e.text = std::make_shared<const std::string>(auftrag());
        } catch (const std::exception& x) {
            e.fehler = std::string("internal error: ") + x.what();
        } catch (...) {
            e.fehler = "internal error";
        }
        auftrag = nullptr; // its inputs go here, off the loop
        net::post(io, [this, lebt, schluessel, version, e = std::move(e)] {
            if (*lebt) {
                fertig(schluessel, version, e);
            }
        });
    });
}

void Werkstatt::fertig(const std::string& schluessel, const std::string& version,
                       const Ergebnis& e) {
    if (e.text) {
        vorrat_.lege_ab(schluessel, version, e.text);
        zahlen_.vorrat_bytes = vorrat_.bytes();
    } else if (!e.fehlt) {
        stoerung_("cannot build " + schluessel + ": " + e.fehler + "; answered 500");
    }
    auto bau = im_bau_.find(bau_von(schluessel, version));
    if (bau == im_bau_.end()) {
        return;
    }
    auto wartend = std::make_shared<const std::vector<Antwort>>(std::move(bau->second));
    im_bau_.erase(bau);
    beantworte(wartend, 0, e);
}

// The waiters of one build, a few per turn of the loop: starting an answer writes the first of
// it at once, and 64 answers of 460 KB in one turn held a player's poll for 100 ms.
void Werkstatt::beantworte(const std::shared_ptr<const std::vector<Antwort>>& wartend,
                           std::size_t ab, const Ergebnis& e) {
    const std::size_t bis = std::min(wartend->size(), ab + ANTWORTEN_JE_RUNDE);
    for (std::size_t i = ab; i < bis; ++i) {
        try {
            (*wartend)[i](e); // each looks after its own connection's faults; this is the last net
        } catch (...) {
            stoerung_("internal error answering a built answer");
        }
    }
    if (bis < wartend->size()) {
        net::post(io_, [this, lebt = lebt_, wartend, bis, e] {
            if (*lebt) {
                beantworte(wartend, bis, e);
            }
        });
    }
}

} // namespace zb::web

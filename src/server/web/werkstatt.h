// SPDX-License-Identifier: MIT
// The costly answers (a game's replay, a player's history): each made once per version, kept in
// a Vorrat, and built on a thread of its own, so that the loop never holds a player's request
// while a large one is written. What a build needs is gathered on the loop, where alone the
// server's games and its state file may be touched (over several turns if it is much), and is
// handed over as values; the build is a pure function of them. Requests for an answer already
// being built wait for that build instead of starting another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "server/web/stand.h"
#include "server/web/vorrat.h"
#include "server/web/web.h"

namespace zb::web {

class Werkstatt {
  public:
    // An answer: its text (200), or none because there is nothing of that name (404), or none
    // because its build failed (500, with the reason).
    struct Ergebnis {
        Text text;
        bool fehlt = false;
        std::string fehler;
    };
    using Antwort = std::function<void(const Ergebnis&)>;
    // A build: runs on the builder's thread with nothing but what it holds, and gives the text.
    using Auftrag = std::function<std::string()>;
    // Called on the loop once what the build needs is gathered: with the build, or with none
    // (and no reason) when there is nothing to build, or with the reason gathering failed.
    using Los = std::function<void(Auftrag auftrag, std::string fehler)>;
    using Vorbereitung = std::function<void(Los los)>;

    // `stoerung` hears of every build that failed, once.
    Werkstatt(boost::asio::io_context& io, WebZahlen& zahlen, std::size_t max_bytes,
              std::function<void(const std::string&)> stoerung);
    ~Werkstatt();
    Werkstatt(const Werkstatt&) = delete;
    Werkstatt& operator=(const Werkstatt&) = delete;

    // The answer under `schluessel` at `version` goes to `antwort` (on the loop): from the
    // store at once, or from the build under way, or from a new build that `vorbereitung` sets
    // up, counted under `route`.
    void liefere(Route route, const std::string& schluessel, const std::string& version,
                 const Vorbereitung& vorbereitung, Antwort antwort);
    // Nothing is built or answered any more; a build under way is waited for.
    void stoppe();

  private:
    void los(const std::string& schluessel, const std::string& version, Auftrag auftrag,
             std::string fehler);
    void fertig(const std::string& schluessel, const std::string& version, const Ergebnis& e);
    void beantworte(const std::shared_ptr<const std::vector<Antwort>>& wartend, std::size_t ab,
                    const Ergebnis& e);

    boost::asio::io_context& io_;
    WebZahlen& zahlen_;
    std::function<void(const std::string&)> stoerung_;
    Vorrat vorrat_;
    // Builds under way, by key and version, with the answers waiting for each.
    std::unordered_map<std::string, std::vector<Antwort>> im_bau_;
    // Read and written on the loop only: whether what the builder sends back is still wanted.
    std::shared_ptr<bool> lebt_ = std::make_shared<bool>(true);
    boost::asio::thread_pool faden_{1}; // last: it goes (and joins) first
};

} // namespace zb::web

// SPDX-License-Identifier: MIT
// What each address of the web side answers: the pages, the games and the record as JSON, the
// live streams and the metrics. Every request is counted by the route it took.
#pragma once

#include "server/web/sitzung.h"
#include "server/web/web.h"

namespace zb::web {

// Answers `anfrage`, a GET or HEAD without a body, on `sitzung`.
void beantworte(Web::Impl& web, Sitzung& sitzung, const Sitzung::Anfrage& anfrage);

} // namespace zb::web

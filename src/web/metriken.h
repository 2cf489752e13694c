// The operator's figures in the Prometheus text format.
#pragma once

#include <string>

#include "server/server.h"
#include "web/web.h"

namespace zb::web {

std::string metriken_text(const server::Server& server, const WebZahlen& web);

} // namespace zb::web

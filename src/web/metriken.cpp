/*
 * Answers with one constant Prometheus gauge that carries the build version as its label; neither
 * argument is read.
 */
#include "web/metriken.h"

namespace zb::web {

std::string metriken_text(const server::Server&, const WebZahlen&) {
    return "# HELP zwirbelbahn_build_info The running version.\n"
           "# TYPE zwirbelbahn_build_info gauge\n"
           "zwirbelbahn_build_info{version=\"" ZB_VERSION "\"} 1\n";
}

} // namespace zb::web

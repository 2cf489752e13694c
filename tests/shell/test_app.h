// SPDX-License-Identifier: MIT
// An App for a test, whose fonts are closed when it goes, as main closes them before exit.
#pragma once

#include <memory>

#include "shell/app.h"
#include "shell/startup.h"

namespace zb::test {

struct AppSchliessen {
    void operator()(App* app) const {
        schliesse_fonts(*app);
        delete app;
    }
};
using TestApp = std::unique_ptr<App, AppSchliessen>;

inline TestApp neue_app() {
    return TestApp(new App);
}

} // namespace zb::test

// SPDX-License-Identifier: MIT
// What every end-to-end case needs: the tools, port 5555 free, a private Xvfb display with ä on
// the keyboard, a folder for screenshots and logs, and the real client started in it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fenster_treiber.h"
#include "support/x_sitzung.h"

namespace zb::e2e {

// Is 127.0.0.1:5555 free to listen on right now?
bool port_5555_frei();

using test::lies_datei;

class E2e : public ::testing::Test {
  protected:
    // Skips when a tool is missing (fails in CI); fails when port 5555 is taken or Xvfb does
    // not start.
    void SetUp() override;

    // Starts the client with the disk audio driver writing into the case's folder and waits
    // for its window. Fails the test when that does not work.
    void starte_client();

    // Saves a screenshot as <folder>/<name>.png so a failure can be looked at.
    void bewahre(const Bild& bild, const std::string& name) const;

    // Closes the window as a window manager does and expects exit status 0.
    void schliesse_und_erwarte_status_0();

    std::string ordner_; // build folder/e2e-shots/<case>
    std::string xdotool_;
    std::string display_;
    test::Kind xvfb_;
    test::Kind client_;
    std::unique_ptr<Fenster> fenster_;
};

} // namespace zb::e2e

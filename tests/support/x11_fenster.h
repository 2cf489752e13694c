// SPDX-License-Identifier: MIT
// Closing an X11 window the way a window manager asks a client to.
#pragma once

#include <string>

namespace zb::test {

// Sends WM_DELETE_WINDOW to the window on the display; false when that could not be done.
// libX11 is loaded at run time, so the tests need it only where they use it.
bool sende_wm_delete_window(const std::string& display, unsigned long window);

} // namespace zb::test

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/display_check.hpp"

#include <cstdlib>

#include <xcb/xcb.h>

namespace zantiv {

bool x11_display_reachable() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return false;
    }
    // xcb_connect always returns a connection object, failed or not; it must be freed.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

} // namespace zantiv

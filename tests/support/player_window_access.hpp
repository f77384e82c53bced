// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player window's inner state for tests and benchmarks: the size its position-changed
// handler recorded, what it knows of the page's own full screen, and its hot key, whose press is
// what the Esc key raises (also where no key could be taken, as on the offscreen platform).

#include "platform/hot_key.hpp"
#include "player/player_window.hpp"

namespace zantiv::testing_support {

class PlayerWindowAccess {
public:
    static int saved_width(const PlayerWindow& w) { return w.saved_width_; }
    static int saved_height(const PlayerWindow& w) { return w.saved_height_; }
    // The window takes the page to be in its own full screen.
    static bool page_full_screen(const PlayerWindow& w) { return w.page_full_screen_; }
    // As a press of Esc raises it: handled when the caller's code returns to the event loop
    // (queued), as a key from the X server would be.
    static void press_esc(PlayerWindow& w) {
        HotKey* key = w.hot_key_.get();
        QMetaObject::invokeMethod(
            key, [key] { emit key->pressed(); }, Qt::QueuedConnection);
    }
};

} // namespace zantiv::testing_support

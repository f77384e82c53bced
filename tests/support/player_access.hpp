// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The play action's one player window, for tests and benchmarks that wait for it to go or
// check that a second play reuses it.

#include "player/player.hpp"
#include "player/player_window.hpp"

namespace zantiv::testing_support {

class PlayerAccess {
public:
    // The open player window; null when there is none.
    static PlayerWindow* window(const Player& player) { return player.window_.data(); }
};

} // namespace zantiv::testing_support

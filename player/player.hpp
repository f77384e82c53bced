// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The play action inside the player room: it opens the one player window, or brings it forward,
// and points it at a stream. The room's module (player_module.hpp) hands it to the program.

#include "directory/directory_page.hpp"
#include "player/player_address.hpp"

#include <QPointer>

#include <chrono>
#include <string>

namespace zantiv {

class PlayerWindow;

namespace testing_support {
class PlayerAccess;
}

// The longest the play action waits for the channel page, which it asks for on the GUI thread.
inline constexpr std::chrono::seconds channel_request_limit{10};

// GUI thread only. Holds the one player window there may be at a time.
class Player {
public:
    // Requests the channel page of `entry`, opens (or brings forward) the player window, points
    // its browser at the player address and sets the caption to the entry's title. The caller
    // has disabled its buttons already; the returned window (null if it could not be made) says
    // through QObject::destroyed when it goes.
    PlayerWindow* open_player(const StreamEntry& entry, const std::string& player_host);

    // Opening the window alone: brings the open one forward (out of the minimized state, or
    // raised and activated), or creates one and runs its opening handlers.
    PlayerWindow* open_window();

private:
    // Tests reach the open player window, if any, through tests/support/player_access.hpp.
    friend class testing_support::PlayerAccess;
    QPointer<PlayerWindow> window_;
};

} // namespace zantiv

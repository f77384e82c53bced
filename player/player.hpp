// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The play action inside the player room: the player address of a stream and open_player, which
// the room's module (player_module.hpp) hands to the program.

#include "directory/directory_page.hpp"
// Not needed here: kept for the files that prepare the process through this header.
#include "player/engine_platform.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace zantiv {

class PlayerWindow;

// The player window's address for a stream link, from the "&channel=" and "&subChannel="
// values and the player host: eleven pieces, nothing encoded, trimmed or checked.
std::string make_player_address(std::string_view channel_url, std::string_view player_host);

// The longest the play action waits for the channel page, which it asks for on the GUI thread.
inline constexpr std::chrono::seconds channel_request_limit{10};

// GUI thread. Requests the channel page of `entry`, opens (or brings forward) the player
// window, points its browser at the player address and sets the caption to the entry's title.
// The caller has disabled its buttons already; the returned window (null if it could not be
// made) says through QObject::destroyed when it goes.
PlayerWindow* open_player(const StreamEntry& entry, const std::string& player_host);

} // namespace zantiv

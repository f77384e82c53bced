#pragma once
// The play action and the player window, as the main window sees them.

#include <functional>
#include <string>
#include <string_view>

namespace zantiv {

// Before the QApplication exists: what the embedded browser needs (shared GL contexts; the
// Chromium sandbox is switched off only when running as root, where it cannot start).
void prepare_player_platform();

// The player window's address for a stream link, from the "&channel=" and "&subChannel="
// values and the player host: eleven pieces, nothing encoded, trimmed or checked.
std::string make_player_address(std::string_view channel_url, std::string_view player_host);

struct PlayerHooks {
    // Runs while the player window is being destroyed: enables the main window's play,
    // previous and next buttons, in that order.
    std::function<void()> enable_main_buttons;
};

// GUI thread. Requests the channel page of the entry at current_index, opens (or brings
// forward) the player window, points its browser at the player address and sets the caption
// to the entry's title. The caller has disabled the three buttons already.
void open_player(const std::string& player_host, const PlayerHooks& hooks);

} // namespace zantiv

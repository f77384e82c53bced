// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player_module.hpp"

#include "player/player.hpp"
#include "player/player_window.hpp"

namespace zantiv {
namespace {

class LoadedPlayer final : public PlayerModule {
public:
    // Returns the player window as a plain QWidget, so the program needs no player types; null
    // when no window could be made.
    QWidget* open_player(const StreamEntry& entry, const std::string& player_host) override {
        return player_.open_player(entry, player_host);
    }

private:
    Player player_;
};

} // namespace
} // namespace zantiv

extern "C" Q_DECL_EXPORT zantiv::PlayerModule* zantiv_player_module() {
    // Made on the first call and returned on every later one, so all callers share one Player and
    // its window.
    static zantiv::LoadedPlayer player;
    return &player;
}

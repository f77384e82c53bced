// SPDX-License-Identifier: GPL-3.0-or-later
// The application object's button handlers and the refreshes they start, on the GUI thread.
#include "app/application.hpp"

#include "app/button_rules.hpp"
#include "app/refresh.hpp"
#include "app/workers.hpp"
#include "player/player_module.hpp"

namespace zantiv {

bool Application::start_refresh() {
    RefreshTurns::Next next = state_->refresh_turns.next();
    const bool started = start_worker(
        [state = state_, window = main_window_, turn = next.turn(),
         ratio = main_window_->devicePixelRatioF()] { Refresh(state, window, turn, ratio).run(); });
    // Begun only once the worker exists, and on the GUI thread, where every write checks it:
    // the new refresh's first write cannot be checked before this line has run, and a refresh
    // that never started overtakes nothing.
    if (started) {
        state_->refresh_turns.begin(std::move(next));
    }
    return started;
}

void Application::previous_pressed() {
    MainWindow* window = main_window();
    std::atomic<int>& index = state_->current_index;
    if (index != 1) {
        window->set_previous_enabled(true);
        window->set_next_enabled(true);
        index = index - 1;
        start_refresh();
    }
    if (!buttons_at(index, state_->stream_list.count()).previous) {
        window->set_previous_enabled(false);
    }
}

void Application::next_pressed() {
    MainWindow* window = main_window();
    std::atomic<int>& index = state_->current_index;
    if (state_->stream_list.count() != index) {
        window->set_previous_enabled(true);
        window->set_next_enabled(true);
        index = index + 1;
        start_refresh();
    }
    if (!buttons_at(index, state_->stream_list.count()).next) {
        window->set_next_enabled(false);
    }
}

void Application::play_pressed() {
    MainWindow* window = main_window();
    window->set_buttons({false, false, false});
    const std::optional<StreamEntry> entry = state_->stream_list.at(state_->current_index);
    if (!entry) {
        return;
    }
    // The browser engine comes with the player room, loaded here on the first play.
    PlayerModule* player_room = player_library_.module();
    if (player_room == nullptr) {
        // The program goes on without a player: the buttons come back as the position allows,
        // the status line says why nothing opens (the log says why in full), and the next press
        // tries to load the player again.
        window->set_buttons(buttons_at(state_->current_index, state_->stream_list.count()));
        window->set_status(QStringLiteral("播放器无法加载"));
        window->set_status_visible(true);
        return;
    }
    if (QWidget* player = player_room->open_player(*entry, site_.player_host)) {
        // The player window's type lives in the player room; any QObject says when it goes. A
        // window brought forward again is connected already.
        connect(player, &QObject::destroyed, this, &Application::player_closed,
                Qt::UniqueConnection);
    }
}

void Application::player_closed() {
    if (MainWindow* window = main_window()) {
        window->set_buttons({true, true, true});
    }
}

} // namespace zantiv

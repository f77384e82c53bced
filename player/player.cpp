// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/player.hpp"

#include "directory/encoding.hpp"
#include "directory/fetch.hpp"
#include "platform/caption.hpp"
#include "platform/window_manager.hpp"
#include "player/browser.hpp"
#include "player/player_window.hpp"

#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <chrono>

namespace zantiv {

PlayerWindow* Player::open_window() {
    if (PlayerWindow* w = window_.data()) {
        if (w->windowState().testFlag(Qt::WindowMinimized)) {
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        } else {
            w->raise();
            w->activateWindow();
        }
        return w;
    }
    window_ = PlayerWindow::open_new();
    return window_.data();
}

PlayerWindow* Player::open_player(const StreamEntry& entry, const std::string& player_host) {
    // Only the request matters, not the page: its cookies go with the browser's requests for
    // the player.
    // The request runs on the GUI thread, before the window opens, so both windows wait for it:
    // the pointer says the program is busy, and a slow site gets channel_request_limit at most.
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        x11::flush();
        FetchLimits limits = fetch_limits();
        limits.total_timeout =
            std::min<std::chrono::milliseconds>(limits.total_timeout, channel_request_limit);
        fetch_url(entry.channel_url, limits);
        QGuiApplication::restoreOverrideCursor();
    }
    const std::string address = make_player_address(entry.channel_url, player_host);
    PlayerWindow* window = open_window();
    if (!window) {
        return nullptr;
    }
    window->browser()->set_address(QString::fromStdString(gb18030_to_utf8(address)));
    set_caption(*window, QString::fromStdString(gb18030_to_utf8(entry.title)));
    return window;
}

} // namespace zantiv

// SPDX-License-Identifier: GPL-3.0-or-later
// A plain X11 session: openbox and the X server's own screen saver, on a private session bus
// that offers neither the desktop portal nor a screensaver service. With the server set to
// blank after one idle second, the screen stays on while the player is in full screen, and
// blanks again once Esc or closing the window has ended full screen.
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/player_window_access.hpp"
#include "tests/support/server_screen_saver.hpp"
#include "tests/support/wait.hpp"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

using zantiv::testing_support::PlayerAccess;

using zantiv::testing_support::ServerScreenSaver;
using zantiv::testing_support::wait_until;

constexpr int wait_ms = 20'000;
// Long enough for the one-second screen saver to have started several times over.
constexpr int stays_on_ms = 3'000;

zantiv::PlayerWindow* full_screen_player(zantiv::Player& player) {
    zantiv::PlayerWindow* w = player.open_window();
    if (!w || !wait_until([&] { return w->isVisible(); }, wait_ms)) {
        return nullptr;
    }
    w->ask_window_manager_to_maximize();
    if (!wait_until([&] { return w->border() == zantiv::Border::none; }, wait_ms)) {
        return nullptr;
    }
    return w;
}

TEST(ScreenSaver, StaysOffInFullScreenAndComesBackAfterEscAndClose) {
    ServerScreenSaver saver;
    // The server does blank on its own here; otherwise the checks below would prove nothing.
    ASSERT_TRUE(wait_until([&] { return saver.blanked(); }, wait_ms));

    struct Case {
        const char* name;
        void (*leave)(zantiv::PlayerWindow*);
    };
    const Case cases[] = {
        {"Esc",
         [](zantiv::PlayerWindow* w) {
             zantiv::testing_support::PlayerWindowAccess::press_esc(*w);
         }},
        {"close", [](zantiv::PlayerWindow* w) { w->close(); }},
    };
    zantiv::Player player;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saver.wake();
        const QPointer<zantiv::PlayerWindow> w = full_screen_player(player);
        ASSERT_TRUE(w);
        saver.wake();
        EXPECT_FALSE(wait_until([&] { return saver.blanked(); }, stays_on_ms))
            << "the screen blanked in full screen";

        c.leave(w);
        EXPECT_TRUE(
            wait_until([&] { return saver.blanked(); }, wait_ms, [&] { return saver.state(); }))
            << "the screen saver stayed suspended after leaving full screen";
        if (w) {
            w->close();
        }
        ASSERT_TRUE(wait_until([&] { return PlayerAccess::window(player) == nullptr; }, wait_ms));
    }
}

} // namespace

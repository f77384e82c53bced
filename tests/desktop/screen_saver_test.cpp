// SPDX-License-Identifier: GPL-3.0-or-later
// A plain X11 session: openbox and the X server's own screen saver, on a private session bus
// that offers neither the desktop portal nor a screensaver service. With the server set to
// blank after one idle second, the screen stays on while the player is in full screen, and
// blanks again once Esc or closing the window has ended full screen.
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/wait.hpp"

#include <QPointer>
#include <gtest/gtest.h>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using zantiv::testing_support::PlayerAccess;

using zantiv::testing_support::wait_until;

constexpr int wait_ms = 20'000;
// Long enough for the one-second screen saver to have started several times over.
constexpr int stays_on_ms = 3'000;

// The X server's screen saver as another client sees and sets it.
class ServerScreenSaver {
public:
    ServerScreenSaver() : c_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data->root;
        // Blank after one idle second, as `xset s 1` does.
        xcb_set_screen_saver(c_.get(), 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_DEFAULT);
        sync();
    }
    ~ServerScreenSaver() {
        xcb_set_screen_saver(c_.get(), -1, -1, XCB_BLANKING_DEFAULT, XCB_EXPOSURES_DEFAULT);
        sync();
    }

    bool blanked() {
        const std::unique_ptr<xcb_screensaver_query_info_reply_t, Free> info(
            xcb_screensaver_query_info_reply(c_.get(), xcb_screensaver_query_info(c_.get(), root_),
                                             nullptr));
        return info && info->state == XCB_SCREENSAVER_STATE_ON;
    }
    // As a key press would: the screen comes back and the idle time starts again.
    void wake() {
        xcb_force_screen_saver(c_.get(), XCB_SCREEN_SAVER_RESET);
        sync();
    }
    std::string state() { return blanked() ? "blanked" : "not blanked"; }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    void sync() {
        std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    }

    std::unique_ptr<xcb_connection_t, Disconnect> c_;
    xcb_window_t root_ = 0;
};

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
        {"Esc", [](zantiv::PlayerWindow* w) { emit w->hint()->feedback(w->hot_key_id(), 0); }},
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

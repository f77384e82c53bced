// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X server's own screen saver as another client sees and sets it: set to blank after one
// idle second while the object lives, so that whether the program holds it off shows within
// seconds.

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zantiv::testing_support {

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

} // namespace zantiv::testing_support

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window manager that never answers: it claims the screen through _NET_SUPPORTING_WM_CHECK,
// as an EWMH window manager does, and then neither reads a request nor sets a property. A
// program waiting for _NET_FRAME_EXTENTS waits in vain. Windows are not managed at all (no
// substructure redirect), so they map and move as on a bare X server. Over a connection of its
// own; it needs a display where no other window manager runs.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace zantiv::testing_support {

class SilentWindowManager {
public:
    SilentWindowManager() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_.get()) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data->root;
        check_atom_ = atom("_NET_SUPPORTING_WM_CHECK");
        if (root_check_window() != XCB_WINDOW_NONE) {
            return; // another window manager has the screen
        }
        check_ = xcb_generate_id(c_.get());
        xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, check_, root_, -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        set_window(check_, check_);
        constexpr std::string_view name = "silent";
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, check_, atom("_NET_WM_NAME"),
                            atom("UTF8_STRING"), 8, name.size(), name.data());
        set_window(root_, check_);
        claimed_ = root_check_window() == check_;
    }
    ~SilentWindowManager() {
        if (claimed_) {
            xcb_delete_property(c_.get(), root_, check_atom_);
            xcb_destroy_window(c_.get(), check_);
            sync();
        }
    }
    SilentWindowManager(const SilentWindowManager&) = delete;
    SilentWindowManager& operator=(const SilentWindowManager&) = delete;

    // False when another window manager runs (or there is no display): nothing was claimed.
    bool claimed() const { return claimed_; }

private:
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };

    xcb_atom_t atom(std::string_view name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(
            c_.get(),
            xcb_intern_atom(c_.get(), 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    void set_window(xcb_window_t on, xcb_window_t value) {
        xcb_change_property(c_.get(), XCB_PROP_MODE_REPLACE, on, check_atom_, XCB_ATOM_WINDOW, 32,
                            1, &value);
    }
    xcb_window_t root_check_window() {
        const std::unique_ptr<xcb_get_property_reply_t, Free> reply(xcb_get_property_reply(
            c_.get(), xcb_get_property(c_.get(), 0, root_, check_atom_, XCB_ATOM_WINDOW, 0, 1),
            nullptr));
        if (!reply || xcb_get_property_value_length(reply.get()) < 4) {
            return XCB_WINDOW_NONE;
        }
        xcb_window_t window = XCB_WINDOW_NONE;
        std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
        return window;
    }
    void sync() {
        std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    }

    std::unique_ptr<xcb_connection_t, Disconnect> c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t check_ = XCB_WINDOW_NONE;
    xcb_atom_t check_atom_ = XCB_ATOM_NONE;
    bool claimed_ = false;
};

} // namespace zantiv::testing_support

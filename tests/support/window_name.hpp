// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the window manager reads as a window's name: _NET_WM_NAME and WM_NAME, fetched over a
// connection of the test's own, as another X client sees them. Needs libxcb (pkg-config xcb).

#include <QtGui/qwindowdefs.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zantiv::testing_support {

struct WindowName {
    std::optional<std::string> net_wm_name; // UTF-8; nullopt when the property is not set
    std::optional<std::string> wm_name;     // as stored (Latin-1 STRING or UTF8_STRING)
};

inline WindowName window_name(WId window) {
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    WindowName result;
    const std::unique_ptr<xcb_connection_t, Disconnect> c(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(c.get()) != 0) {
        return result;
    }
    const auto atom = [&](std::string_view name) {
        const std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(
            c.get(),
            xcb_intern_atom(c.get(), 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    };
    const auto read = [&](xcb_atom_t property) -> std::optional<std::string> {
        const std::unique_ptr<xcb_get_property_reply_t, Free> reply(
            xcb_get_property_reply(c.get(),
                                   xcb_get_property(c.get(), 0, static_cast<xcb_window_t>(window),
                                                    property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                   nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
    };
    result.net_wm_name = read(atom("_NET_WM_NAME"));
    result.wm_name = read(XCB_ATOM_WM_NAME);
    return result;
}

} // namespace zantiv::testing_support

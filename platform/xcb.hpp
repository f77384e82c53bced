// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small helpers over xcb shared by the X11 back-ends of this folder. Internal: only the *_x11.cpp
// files include it, and nothing outside platform/ sees an X11 header.

#include <QGuiApplication>
#include <QMargins>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace zantiv::xcb {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// xcb replies are malloc'ed and must be freed by the caller.
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Qt's own connection to the X server; null off X11 or before the QGuiApplication exists.
inline xcb_connection_t* connection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

inline xcb_window_t root_window(xcb_connection_t* c) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return screen ? screen->root : xcb_window_t{XCB_WINDOW_NONE};
}

inline xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data());
    const Reply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(c, cookie, nullptr)};
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Up to 64 32-bit values of a property, or an empty reply.
inline Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t window,
                                                xcb_atom_t name, xcb_atom_t type) {
    const auto cookie = xcb_get_property(c, 0, window, name, type, 0, 64);
    return Reply<xcb_get_property_reply_t>{xcb_get_property_reply(c, cookie, nullptr)};
}

// _NET_FRAME_EXTENTS of a window as margins, in the X server's (device) pixels; nullopt while
// the window manager has not set it.
inline std::optional<QMargins> frame_extents(xcb_connection_t* c, xcb_window_t window) {
    const auto reply = property(c, window, atom(c, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 16) {
        return std::nullopt;
    }
    std::uint32_t v[4] = {}; // left, right, top, bottom
    std::memcpy(v, xcb_get_property_value(reply.get()), sizeof v);
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3]));
}

} // namespace zantiv::xcb

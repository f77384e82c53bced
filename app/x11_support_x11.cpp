/*
 * Asks the X server two things: whether a display connection can be made, and how wide a frame the
 * window manager will draw around a window. For the frame, a window manager is first detected
 * through the root window's check property. The window manager is then sent a frame-extents
 * request for the window, and the window's extents property is polled until it appears or a
 * deadline passes. A small deleter frees XCB replies, which XCB allocates with malloc.
 */
#include "app/x11_support.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <xcb/xcb.h>

namespace zantiv {

namespace {

// XCB replies are malloc'ed and belong to the caller, so they are released with free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// only_if_exists is 0, so the atom is created if missing; a failed reply gives XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    const XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool window_manager_running(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t check = intern(c, "_NET_SUPPORTING_WM_CHECK");
    const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    // A running manager sets this root property to one window id, so at least 4 bytes are
    // required.
    return reply && xcb_get_property_value_length(reply.get()) >= 4;
}

} // namespace

bool x11_display_reachable() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        return false;
    }
    // xcb_connect returns a connection object even on failure, so it is disconnected either way.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = xcb_connection_has_error(c) == 0;
    xcb_disconnect(c);
    return ok;
}

QMargins query_frame_extents(QWidget* window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || window == nullptr) {
        return {};
    }
    xcb_connection_t* c = x11->connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    if (c == nullptr || screen == nullptr || !window_manager_running(c, screen->root)) {
        return {};
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t request = intern(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = intern(c, "_NET_FRAME_EXTENTS");

    // A 32-bit format client message with no data words, sent to the root so that the window
    // manager receives it.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);

    // The window manager answers within a few milliseconds; give it a bounded while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        const XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        // 16 bytes are four 32-bit values: left, right, top and bottom.
        if (reply && xcb_get_property_value_length(reply.get()) == 16) {
            const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
            // QMargins takes left, top, right, bottom, hence the order 0, 2, 1, 3. For example, 4,
            // 4, 24, 4 gives left 4, top 24, right 4, bottom 4.
            return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                            static_cast<int>(v[3]));
        }
        // Polls every 2 ms on the calling thread, so this call can block for up to 300 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return {};
}

} // namespace zantiv

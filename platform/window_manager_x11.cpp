// SPDX-License-Identifier: GPL-3.0-or-later
// X11 side of the window-frame layer: frame extents before the first show and the watch on the
// window manager's later reports of them, the server's view of the maximized state, and maximize
// requests through the window manager.
#include "platform/window_manager.hpp"

#include "common/log.hpp"
#include "platform/xcb.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

namespace zantiv::x11 {
namespace {

using namespace xcb;

std::optional<xcb_window_t> window_property(xcb_connection_t* c, xcb_window_t window,
                                            xcb_atom_t name) {
    const auto reply = property(c, window, name, XCB_ATOM_WINDOW);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    xcb_window_t value = 0;
    std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
    return value;
}

void send_to_root(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type,
                  std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (const std::uint32_t v : data) {
        event.data.data32[i++] = v;
    }
    const xcb_window_t root = root_window(c);
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(c);
}

} // namespace

bool has_window_manager() {
    xcb_connection_t* c = connection();
    if (!c) {
        return false;
    }
    // A window manager that has gone leaves its check window id behind: the id must point at a
    // window that carries the same property pointing at itself.
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const auto child = window_property(c, root_window(c), check);
    if (!child || *child == XCB_WINDOW_NONE) {
        return false;
    }
    const auto self = window_property(c, *child, check);
    return self && *self == *child;
}

std::optional<QMargins> request_frame_extents(WId window) {
    xcb_connection_t* c = connection();
    if (!c || !has_window_manager()) {
        return std::nullopt;
    }
    const auto id = static_cast<xcb_window_t>(window);
    send_to_root(c, id, atom(c, "_NET_REQUEST_FRAME_EXTENTS"), {});
    // The answer is a property on our window; openbox sets it within a few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto extents = xcb::frame_extents(c, id)) {
            return extents;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    qCWarning(log::platform) << "the window manager did not tell the frame extents";
    return std::nullopt;
}

std::optional<QMargins> frame_extents(WId window) {
    xcb_connection_t* c = connection();
    if (!c) {
        return std::nullopt;
    }
    return xcb::frame_extents(c, static_cast<xcb_window_t>(window));
}

namespace {

// The window manager answers a change of decorations by setting the property; Qt selects
// property changes on its windows, so the notice comes through Qt's event queue to this filter,
// which leaves it to Qt as well (Qt keeps its own view of the frame from the same notice).
class ExtentsFilter final : public FrameExtentsWatch, public QAbstractNativeEventFilter {
public:
    ExtentsFilter(xcb_connection_t* c, xcb_window_t window,
                  std::function<void(std::optional<QMargins>)> changed)
        : c_(c), window_(window), extents_(atom(c, "_NET_FRAME_EXTENTS")),
          changed_(std::move(changed)) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ExtentsFilter() override {
        if (QCoreApplication* app = QCoreApplication::instance()) {
            app->removeNativeEventFilter(this);
        }
    }
    ExtentsFilter(const ExtentsFilter&) = delete;
    ExtentsFilter& operator=(const ExtentsFilter&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
            return false;
        }
        const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
        if (notify->window == window_ && notify->atom == extents_) {
            changed_(xcb::frame_extents(c_, window_));
        }
        return false;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t window_;
    xcb_atom_t extents_;
    std::function<void(std::optional<QMargins>)> changed_;
};

} // namespace

std::unique_ptr<FrameExtentsWatch>
watch_frame_extents(WId window, std::function<void(std::optional<QMargins>)> changed) {
    xcb_connection_t* c = connection();
    if (!c) {
        return nullptr;
    }
    return std::make_unique<ExtentsFilter>(c, static_cast<xcb_window_t>(window),
                                           std::move(changed));
}

bool server_says_maximized(WId window) {
    xcb_connection_t* c = connection();
    if (!c) {
        return false;
    }
    const auto reply =
        property(c, static_cast<xcb_window_t>(window), atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM);
    if (!reply || reply->format != 32) {
        return false;
    }
    const xcb_atom_t vert = atom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t horz = atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    bool v = false;
    bool h = false;
    for (int i = 0; i < count; ++i) {
        v = v || atoms[i] == vert;
        h = h || atoms[i] == horz;
    }
    return v && h;
}

namespace {
void ask_for_maximized(WId window, bool maximized) {
    xcb_connection_t* c = connection();
    if (!c) {
        return;
    }
    constexpr std::uint32_t net_wm_state_remove = 0;
    constexpr std::uint32_t net_wm_state_add = 1;
    constexpr std::uint32_t source_application = 1;
    send_to_root(c, static_cast<xcb_window_t>(window), atom(c, "_NET_WM_STATE"),
                 {maximized ? net_wm_state_add : net_wm_state_remove,
                  atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ"),
                  source_application, 0});
}
} // namespace

void ask_window_manager_to_maximize(WId window) {
    ask_for_maximized(window, true);
}

void ask_window_manager_to_restore(WId window) {
    ask_for_maximized(window, false);
}

void flush() {
    if (xcb_connection_t* c = connection()) {
        xcb_flush(c);
    }
}

bool set_window_name(WId window, const QString& name) {
    xcb_connection_t* c = connection();
    if (!c) {
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window);
    const QByteArray utf8 = name.toUtf8();
    // WM_NAME is Latin-1 text by the old rules; a name that does not fit goes as UTF8_STRING,
    // which window managers that read WM_NAME at all understand.
    bool latin1 = true;
    for (const QChar ch : name) {
        latin1 = latin1 && ch.unicode() <= 0xff;
    }
    const QByteArray old_name = latin1 ? name.toLatin1() : utf8;
    const xcb_atom_t utf8_string = atom(c, "UTF8_STRING");
    const xcb_void_cookie_t writes[] = {
        xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_NAME"),
                                    utf8_string, 8, static_cast<std::uint32_t>(utf8.size()),
                                    utf8.constData()),
        xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME,
                                    latin1 ? xcb_atom_t{XCB_ATOM_STRING} : utf8_string, 8,
                                    static_cast<std::uint32_t>(old_name.size()),
                                    old_name.constData()),
    };
    bool ok = true;
    for (const xcb_void_cookie_t write : writes) {
        const Reply<xcb_generic_error_t> error{xcb_request_check(c, write)};
        ok = ok && !error;
    }
    return ok;
}

} // namespace zantiv::x11

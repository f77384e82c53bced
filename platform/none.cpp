// SPDX-License-Identifier: GPL-3.0-or-later
// The platform layer where the program is built without X11: no window manager to ask, no
// system-wide key, no X display, no screen saver to suspend. Windows keep their frames as Qt
// gives them, and Esc is not taken.
#include "platform/display_check.hpp"
#include "platform/hot_key.hpp"
#include "platform/screen_saver.hpp"
#include "platform/window_manager.hpp"

#include <cstdlib>

namespace zantiv {

struct HotKey::Impl {};

HotKey::HotKey(QObject* parent) : QObject(parent) {}
HotKey::~HotKey() = default;
int HotKey::id() const {
    return 0;
}

ScreenSaverSuspend::ScreenSaverSuspend() = default;
ScreenSaverSuspend::~ScreenSaverSuspend() = default;

// Without X11 the server cannot be asked: a named display is taken as reachable and Qt decides,
// as for any Qt program. Answering "no" would make the program refuse every X11 desktop.
bool x11_display_reachable() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

namespace x11 {

bool has_window_manager() {
    return false;
}
std::optional<QMargins> request_frame_extents(WId) {
    return std::nullopt;
}
std::optional<QMargins> frame_extents(WId) {
    return std::nullopt;
}
std::unique_ptr<FrameExtentsWatch>
watch_frame_extents(WId, std::function<void(std::optional<QMargins>)>) {
    return nullptr;
}
bool server_says_maximized(WId) {
    return false;
}
void ask_window_manager_to_maximize(WId) {}
void ask_window_manager_to_restore(WId) {}
void flush() {}
bool set_window_name(WId, const QString&) {
    return false;
}

} // namespace x11
} // namespace zantiv

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few questions the window-frame layer asks the X window manager directly, because Qt
// does not answer them (or answers them only after the window has been shown). No X headers
// here: everything X-specific stays in the .cpp. Off X11 every function answers "no".

#include <QMargins>
#include <QString>
#include <QtGui/qwindowdefs.h>

#include <functional>
#include <memory>
#include <optional>

namespace zantiv::x11 {

// True when running on X11 and a window manager that follows the EWMH conventions is alive.
bool has_window_manager();

// The frame the window manager will put around `window` (which must have a native window
// already), asked before the window is mapped. nullopt when there is no answer in time.
std::optional<QMargins> request_frame_extents(WId window);

// The frame the window manager reports for `window` right now (_NET_FRAME_EXTENTS), in device
// pixels; nullopt while it has reported none.
std::optional<QMargins> frame_extents(WId window);

// Hears the window manager's reports of one window's frame: while the watch lives, `changed`
// runs on the GUI thread each time the window manager sets the window's _NET_FRAME_EXTENTS,
// with the value it set (device pixels), as Qt's event dispatch reaches the notice and before
// Qt handles it itself. One watch per window; off X11 there is none (null).
class FrameExtentsWatch {
public:
    virtual ~FrameExtentsWatch() = default;
};
std::unique_ptr<FrameExtentsWatch>
watch_frame_extents(WId window, std::function<void(std::optional<QMargins>)> changed);

// What _NET_WM_STATE says on the server right now, which can be ahead of the state Qt has
// processed so far.
bool server_says_maximized(WId window);

// Asks the window manager to maximize the window, exactly as its maximize box would.
void ask_window_manager_to_maximize(WId window);
// Asks the window manager to take the window out of its maximized state.
void ask_window_manager_to_restore(WId window);

// Sends what the program has asked of the X server so far (a cursor change, say) right away,
// before the GUI thread goes on to block.
void flush();

// Writes the window's name (_NET_WM_NAME, and WM_NAME for older window managers) as `name`
// exactly, an empty name included. False when there is no X connection or the server refused.
bool set_window_name(WId window, const QString& name);

} // namespace zantiv::x11

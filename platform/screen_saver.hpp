// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X server's own screen saver and its power saving (DPMS), held off while a video plays.
// A plain X11 session (a window manager, the server's blanking, perhaps xscreensaver) has no
// session-bus service to ask; there the screen-saver extension's suspend is the way, as video
// players do it. The server counts suspends per client and ends them when the client goes.

#include <memory>

namespace zantiv {

class ScreenSaverSuspend {
public:
    // Suspends the screen saver and DPMS. Off X11, or where the server lacks the extension (or
    // a version with suspend), nothing happens and active() is false.
    ScreenSaverSuspend();
    ~ScreenSaverSuspend(); // resumes them
    ScreenSaverSuspend(const ScreenSaverSuspend&) = delete;
    ScreenSaverSuspend& operator=(const ScreenSaverSuspend&) = delete;

    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace zantiv

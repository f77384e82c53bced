// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the screensaver and screen blanking away while a video plays in full screen: asks the
// desktop portal (org.freedesktop.portal.Inhibit) and, where no portal answers, the older
// org.freedesktop.ScreenSaver service on the session bus; and on X11 it also suspends the X
// server's own screen saver and DPMS, which is all a plain X11 session without those services has.

#include <QString>

#include <memory>

namespace zantiv {

struct InhibitState;
class ScreenSaverSuspend;

class IdleInhibitor {
public:
    // `window_id` is the portal's parent-window handle ("x11:<hex id>"), may be empty.
    explicit IdleInhibitor(QString window_id);
    ~IdleInhibitor(); // releases
    IdleInhibitor(const IdleInhibitor&) = delete;
    IdleInhibitor& operator=(const IdleInhibitor&) = delete;

    // Both return at once; the bus calls go on in the background. Calling inhibit() while
    // inhibited, or release() while released, does nothing. Without a session bus, or with
    // neither service on it, only the X server's screen saver is held off.
    void inhibit();
    void release();

private:
    QString window_id_;
    std::shared_ptr<InhibitState> state_;
    std::unique_ptr<ScreenSaverSuspend> x11_suspend_; // while inhibited
};

} // namespace zantiv

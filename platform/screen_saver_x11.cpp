// SPDX-License-Identifier: GPL-3.0-or-later
// The screen-saver suspend over Qt's own X connection: the suspend lasts as long as that
// connection, so a program that ends without resuming does not leave the screen awake.
#include "platform/screen_saver.hpp"

#include "common/log.hpp"
#include "platform/xcb.hpp"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

namespace zantiv {
namespace {

using namespace xcb;

// Suspend came with version 1.1 of the extension.
bool has_suspend(xcb_connection_t* c) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        return false;
    }
    const Reply<xcb_screensaver_query_version_reply_t> version{
        xcb_screensaver_query_version_reply(c, xcb_screensaver_query_version(c, 1, 1), nullptr)};
    return version && (version->server_major_version > 1 ||
                       (version->server_major_version == 1 && version->server_minor_version >= 1));
}

} // namespace

ScreenSaverSuspend::ScreenSaverSuspend() {
    xcb_connection_t* c = connection();
    if (!c) {
        return;
    }
    if (!has_suspend(c)) {
        qCInfo(log::platform) << "the X server cannot suspend its screen saver";
        return;
    }
    const Reply<xcb_generic_error_t> error{
        xcb_request_check(c, xcb_screensaver_suspend_checked(c, 1))};
    if (error) {
        qCWarning(log::platform) << "suspending the screen saver failed, X error"
                                 << error->error_code;
        return;
    }
    active_ = true;
}

ScreenSaverSuspend::~ScreenSaverSuspend() {
    if (!active_) {
        return;
    }
    // Without the connection (the application has gone) the server has ended the suspend.
    if (xcb_connection_t* c = connection()) {
        xcb_screensaver_suspend(c, 0);
        xcb_flush(c);
    }
}

} // namespace zantiv

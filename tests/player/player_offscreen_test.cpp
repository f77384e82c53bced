// SPDX-License-Identifier: GPL-3.0-or-later
// The player's platform layers on a platform without X11 (Qt's offscreen platform).
#include "platform/hot_key.hpp"
#include "platform/window_frame.hpp"

#include <gtest/gtest.h>

namespace {

// Without an X connection there is nothing to grab: the registration reports failure.
TEST(HotKeyOffscreen, ReportsFailure) {
    const zantiv::HotKey key;
    EXPECT_EQ(key.id(), 0);
}

// Without a window manager the outer rectangle is the client rectangle.
TEST(FramedWindowOffscreen, OuterIsClientAndCentringUsesTheWholeScreen) {
    zantiv::FramedWindow window(Qt::Window);
    window.place_before_show(QRect(10, 20, 300, 200));
    EXPECT_EQ(window.outer_rect(), QRect(10, 20, 300, 200));
    EXPECT_EQ(window.client_width(), 300);
    window.show_first_time();
    window.set_outer_width(301);
    window.centre();
    EXPECT_EQ(window.outer_rect().left(), (zantiv::FramedWindow::screen_rect().width() - 301) / 2);
    EXPECT_EQ(window.outer_rect().top(), (zantiv::FramedWindow::screen_rect().height() - 200) / 2);
}

} // namespace

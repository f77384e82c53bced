// SPDX-License-Identifier: GPL-3.0-or-later
// Two monitors, the primary one not at the desktop's origin (Qt's offscreen platform with two
// screens): "the screen" is the primary screen for both windows, its origin included.
#include "app/main_window.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/player_window_access.hpp"
#include "tests/support/qt_print.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using zantiv::testing_support::PlayerAccess;

constexpr int wait_ms = 10'000;

QRect primary() {
    return QGuiApplication::primaryScreen()->geometry();
}

// The configuration this test needs: two screens, the primary one away from 0,0.
bool two_screens() {
    return QGuiApplication::screens().size() == 2 && primary().topLeft() != QPoint(0, 0);
}

QRect centred_on_primary(QSize size) {
    return QRect(primary().x() + (primary().width() - size.width()) / 2,
                 primary().y() + (primary().height() - size.height()) / 2, size.width(),
                 size.height());
}

TEST(TwoScreens, MainWindowIsCentredOnThePrimaryScreen) {
    ASSERT_TRUE(two_screens());
    zantiv::MainWindow window(zantiv::main_window_site(QStringLiteral("127.0.0.1:8470")));
    window.place_centred();
    // No window manager: the outer rectangle is the client rectangle.
    EXPECT_EQ(window.geometry(), centred_on_primary(QSize(715, 540)));
}

TEST(TwoScreens, PlayerWindowOpensGoesFullScreenAndComesBackOnThePrimaryScreen) {
    ASSERT_TRUE(two_screens());
    zantiv::Player player;
    zantiv::PlayerWindow* w = player.open_window();
    ASSERT_NE(w, nullptr);
    const QRect opened = centred_on_primary(QSize(515, 360));
    EXPECT_EQ(w->outer_rect(), opened);

    w->ask_window_manager_to_maximize();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->border() == zantiv::Border::none; }, wait_ms));
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->outer_rect() == primary(); }, wait_ms))
        << testing::PrintToString(w->outer_rect());
    EXPECT_EQ(w->screen(), QGuiApplication::primaryScreen());

    zantiv::testing_support::PlayerWindowAccess::press_esc(*w);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->outer_rect() == opened; }, wait_ms))
        << testing::PrintToString(w->outer_rect());
    w->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return PlayerAccess::window(player) == nullptr; }, wait_ms));
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Both windows on a screen scaled to 200 % (QT_SCALE_FACTOR=2 on a 2048 x 1536 Xvfb with openbox,
// so 1024 x 768 device-independent pixels): the window manager's frame is counted in device
// pixels and Qt's geometry in device-independent ones, and the outer sizes and the centring
// must come out right all the same.
#include "app/main_window.hpp"
#include "player/browser.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/player_access.hpp"
#include "tests/support/player_window_access.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/wait.hpp"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using zantiv::testing_support::PlayerAccess;

constexpr int wait_ms = 20'000;

QString output_of(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10'000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The outer rectangle on the X server, in device pixels: the client window where the server
// has it, with the frame that the window manager says it drew around it.
QRect device_frame(const QWidget* w) {
    const QString id = QString::number(w->winId());
    const QString info = output_of(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const auto value = [&](const char* label) {
        const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(label)));
        return re.match(info).captured(1).toInt();
    };
    const QRect client(value("Absolute upper-left X"), value("Absolute upper-left Y"),
                       value("Width"), value("Height"));
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QString extents = output_of(
        QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    const QStringList parts = extents.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (parts.size() != 4) {
        return {};
    }
    return client.marginsAdded(QMargins(parts[0].trimmed().toInt(), parts[2].trimmed().toInt(),
                                        parts[1].trimmed().toInt(), parts[3].trimmed().toInt()));
}

std::string text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

std::string seen(const QWidget* w) {
    return "Qt's frame " + text(w->windowHandle()->frameGeometry()) + ", client " +
           text(w->geometry());
}

// The window's outer rectangle is `outer` in Qt's units, and on the X server `outer` scaled by
// two give or take the device pixel that an odd frame width leaves over on each side.
::testing::AssertionResult framed_at(const QWidget* w, const QRect& outer) {
    const QRect expected(outer.topLeft() * 2, outer.size() * 2);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 2; };
    QRect device;
    // Both at once: a border change completes a moment after the window manager drew the frame,
    // and before it drew it the window may read right in Qt's units without a frame.
    return zantiv::testing_support::wait_until(
        [&] {
            if (w->windowHandle()->frameGeometry() != outer) {
                return false;
            }
            device = device_frame(w);
            return near(device.left(), expected.left()) && near(device.top(), expected.top()) &&
                   near(device.width(), expected.width()) &&
                   near(device.height(), expected.height());
        },
        wait_ms,
        [&] {
            return seen(w) + "; device frame " + text(device) + ", expected about " +
                   text(expected);
        });
}

class ScaledScreen : public ::testing::Test {
protected:
    void SetUp() override {
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_EQ(screen->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";
        ASSERT_EQ(screen->geometry(), QRect(0, 0, 1024, 768)) << "a 2048 x 1536 screen";
    }
};

TEST_F(ScaledScreen, TheMainWindowIs715By540Centred) {
    zantiv::testing_support::TestProgram program(
        "127.0.0.1:1", zantiv::testing_support::TestProgram::Start::window_only);
    zantiv::MainWindow* w = program.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, wait_ms));
    // (1024 - 715) / 2, (768 - 540) / 2
    EXPECT_TRUE(framed_at(w, QRect(154, 114, 715, 540)));
    // The button row lies inside the client area.
    EXPECT_LE(w->play_button()->geometry().bottom(), w->height());
}

TEST_F(ScaledScreen, ThePlayerIs515By360CentredAndComesBackSoFromFullScreen) {
    zantiv::Player player;
    zantiv::PlayerWindow* w = player.open_window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, wait_ms));
    const QRect opened(254, 204, 515, 360); // (1024 - 515) / 2, (768 - 360) / 2
    EXPECT_TRUE(framed_at(w, opened));
    EXPECT_EQ(w->outer_rect(), opened);
    EXPECT_EQ(w->browser()->size(), w->size());

    w->ask_window_manager_to_maximize();
    EXPECT_TRUE(framed_at(w, QRect(0, 0, 1024, 768)));
    EXPECT_TRUE(w->hint()->isVisible());

    zantiv::testing_support::PlayerWindowAccess::press_esc(*w);
    EXPECT_TRUE(framed_at(w, opened));
    EXPECT_EQ(w->outer_rect(), opened);
    EXPECT_EQ(w->border(), zantiv::Border::resizable);
    EXPECT_EQ(w->browser()->size(), w->size());

    w->close();
    EXPECT_TRUE(zantiv::testing_support::wait_until(
        [&] { return PlayerAccess::window(player) == nullptr; }, wait_ms));
}

} // namespace

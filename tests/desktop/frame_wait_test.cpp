// SPDX-License-Identifier: GPL-3.0-or-later
// A window manager that claims the screen and never answers (tests/desktop/bare_display.sh gives
// an X server without one of its own): a border change waits for frame extents that never come,
// and the program goes on meanwhile. How long the GUI thread stops, the benchmark measures
// (bench/gui_bench.cpp); here the waiting is shown by what runs during it.
#include "platform/window_frame.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/silent_window_manager.hpp"
#include "tests/support/wait.hpp"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using zantiv::testing_support::wait_until;

class EventLog : public zantiv::FramedWindow {
public:
    EventLog() : FramedWindow(Qt::Window) {}
    QStringList log;

protected:
    void position_changed() override { log << QStringLiteral("position"); }
    void size_changed() override { log << QStringLiteral("size"); }
};

TEST(SilentWindowManager, ABorderChangeKeepsTheEventLoopRunningAndPlacesTheWindowAfter) {
    const zantiv::testing_support::SilentWindowManager window_manager;
    ASSERT_TRUE(window_manager.claimed()) << "another window manager runs on this display";
    EventLog w;
    w.place_before_show(QRect(100, 100, 400, 300));
    w.show_first_time();
    ASSERT_TRUE(
        wait_until([&] { return w.isVisible() && w.geometry() == QRect(100, 100, 400, 300); }));

    struct Case {
        const char* name;
        zantiv::Border border;
    };
    const Case cases[] = {{"no border", zantiv::Border::none},
                          {"border back", zantiv::Border::resizable}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.log.clear();
        bool returned = false;
        bool ran_while_waiting = false;
        QStringList raised_while_waiting;
        // Queued before the change: it can only run while the change waits.
        QTimer::singleShot(0, &w, [&] {
            ran_while_waiting = !returned;
            // What the window manager could report meanwhile: the window moved.
            w.move(120, 130);
            raised_while_waiting = w.log;
        });
        w.set_border(c.border);
        returned = true;
        EXPECT_TRUE(ran_while_waiting) << "the event loop stood still while waiting";
        // The move's event waits for the border, and the window ends where it was placed.
        EXPECT_TRUE(raised_while_waiting.isEmpty()) << raised_while_waiting.join(' ').toStdString();
        EXPECT_TRUE(w.log.contains(QStringLiteral("position"))) << w.log.join(' ').toStdString();
        EXPECT_EQ(w.border(), c.border);
        EXPECT_EQ(w.outer_rect(), QRect(100, 100, 400, 300));
    }
}

// The user closes the window (through the window manager, which is no key or click) while its
// border change waits: the window goes only once the change has returned, never under it.
TEST(SilentWindowManager, AWindowClosedWhileItWaitsIsDeletedAfterTheWait) {
    const zantiv::testing_support::SilentWindowManager window_manager;
    ASSERT_TRUE(window_manager.claimed()) << "another window manager runs on this display";
    const QPointer<EventLog> w = new EventLog;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->place_before_show(QRect(100, 100, 400, 300));
    w->show_first_time();
    ASSERT_TRUE(wait_until([&] { return w->isVisible(); }));
    bool asked = false;
    QTimer::singleShot(0, w, [&] {
        asked = true;
        w->close();
    });
    w->set_border(zantiv::Border::none);
    EXPECT_TRUE(asked);
    ASSERT_FALSE(w.isNull()) << "deleted while its border change was still running";
    EXPECT_EQ(w->border(), zantiv::Border::none);
    EXPECT_TRUE(wait_until([&] { return w.isNull(); })) << "the close was lost";
}

} // namespace

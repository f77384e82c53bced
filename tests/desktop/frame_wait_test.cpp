// SPDX-License-Identifier: GPL-3.0-or-later
// A window manager that claims the screen and never answers (tests/desktop/bare_display.sh gives
// an X server without one of its own): a border change is left pending, since the frame extents
// never come, and the window's deadline completes it. How long the GUI thread stops meanwhile,
// the benchmark measures (bench/gui_bench.cpp); here the pending state is shown by what the
// window does while it lasts.
#include "platform/window_frame.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/silent_window_manager.hpp"
#include "tests/support/wait.hpp"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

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

// Shown at 100,100 400 x 300 under the silent window manager (no frame: it draws none).
void show(EventLog& w) {
    w.place_before_show(QRect(100, 100, 400, 300));
    w.show_first_time();
    ASSERT_TRUE(
        wait_until([&] { return w.isVisible() && w.geometry() == QRect(100, 100, 400, 300); }));
}

TEST(SilentWindowManager, BorderChangesArePendingUntilTheDeadlineAndWritesGoToTheirTarget) {
    const zantiv::testing_support::SilentWindowManager window_manager;
    ASSERT_TRUE(window_manager.claimed()) << "another window manager runs on this display";
    EventLog w;
    show(w);

    struct Case {
        const char* name;
        std::function<void()> while_pending; // runs right after the border change returned
        zantiv::Border border;               // in the end
        QRect outer;                         // in the end
    };
    const Case cases[] = {
        {"no border", [] {}, zantiv::Border::none, QRect(100, 100, 400, 300)},
        {"border back, moved while pending", [&] { w.set_outer_left(30); },
         zantiv::Border::resizable, QRect(30, 100, 400, 300)},
        {"no border, replaced by the border again and resized",
         [&] {
             w.set_border(zantiv::Border::resizable);
             w.set_outer_width(420);
         },
         zantiv::Border::resizable, QRect(30, 100, 420, 300)},
    };
    zantiv::Border border = zantiv::Border::resizable;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        border = border == zantiv::Border::none ? zantiv::Border::resizable : zantiv::Border::none;
        const QRect client_before = w.geometry();
        w.log.clear();
        w.set_border(border);
        // Returned at once: the window has not been placed yet, and the border change raised
        // nothing so far.
        EXPECT_EQ(w.geometry(), client_before);
        EXPECT_TRUE(w.log.isEmpty()) << w.log.join(' ').toStdString();
        c.while_pending();
        EXPECT_EQ(w.border(), c.border);
        // The rectangle reads as its target meanwhile, and the window is placed there once the
        // deadline has completed the change.
        EXPECT_EQ(w.outer_rect(), c.outer);
        EXPECT_TRUE(wait_until([&] { return w.geometry() == c.outer; }, 5000,
                               [&] { return testing::PrintToString(w.geometry()); }));
        EXPECT_EQ(w.outer_rect(), c.outer);
        border = c.border;
    }
}

// The user closes the window (through the window manager's close button, or any other way)
// while its border change is pending: the close is not refused or put off, the window goes at
// once, and the deadline that would have completed the change finds nothing left to do.
TEST(SilentWindowManager, AWindowClosedWhileItsBorderChangeIsPendingGoesAtOnce) {
    const zantiv::testing_support::SilentWindowManager window_manager;
    ASSERT_TRUE(window_manager.claimed()) << "another window manager runs on this display";
    const QPointer<EventLog> w = new EventLog;
    w->setAttribute(Qt::WA_DeleteOnClose);
    show(*w);
    w->set_border(zantiv::Border::none);
    EXPECT_TRUE(w->close()) << "the close was refused";
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(wait_until([&] { return w.isNull(); })) << "the window was not deleted";
    // Past the deadline of the change: nothing runs on the deleted window.
    QElapsedTimer since_close;
    since_close.start();
    EXPECT_TRUE(wait_until([&] { return since_close.elapsed() > 800; }, 5000));
}

} // namespace
